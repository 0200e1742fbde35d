// One function for each mode that reads sources (options.h): each takes
// the words of every source through the reader, or through the jobs (-j),
// and writes what its mode prints to `output`.
#ifndef LEXMILL_TOOLS_MODES_H_
#define LEXMILL_TOOLS_MODES_H_

#include "jobs.h"
#include "output.h"
#include "sources.h"

namespace lexmill::cli {

// The words, one a line; with `lineBuffered` each one as soon as the byte
// after it has been read.
void PrintWords(SourceReader& reader, Output& output, bool lineBuffered);
void PrintCount(SourceReader& reader, Output& output);
// COUNT<TAB>WORD a distinct word, the most frequent first.
void PrintFrequencies(SourceReader& reader, Output& output);
void PrintDistinctCount(SourceReader& reader, Output& output);
// START<TAB>END<TAB>WORD a word, where START and END are the span of its
// raw bytes in its source, after NAME<TAB> when `named`.
void PrintOffsets(SourceReader& reader, Output& output, bool lineBuffered, bool named);

// The same output, from the pieces that `runner`'s jobs read.
void PrintWords(JobRunner& runner, Output& output);
void PrintCount(JobRunner& runner, Output& output);
void PrintFrequencies(JobRunner& runner, Output& output);
void PrintDistinctCount(JobRunner& runner, Output& output);
void PrintOffsets(JobRunner& runner, Output& output, bool named);

}  // namespace lexmill::cli

#endif  // LEXMILL_TOOLS_MODES_H_
