// Lists the words of a fixed text as the word list window finds them, then
// the error for a file that is not there: enough of the library to show
// that its headers, its code and its exceptions all arrived.
#include <lexmill/lexmill.h>
#include <lexmill/wordlist_config.h>

#include <iostream>

int main() {
  lexmill::TLexmill parser;
  lexmill::ApplyWordListConfig(parser);
  parser.AfterLoad();

  parser.LoadPChar("The quick brown fox, at 3.14 past noon, sold 1,000 maps to Mr.Smith.");
  for (lexmill::ShortString w = parser.NextWord(); !w.empty(); w = parser.NextWord())
    std::cout << w.view() << '\n';
  std::cout << "done " << parser.PercentDone() << "%\n";

  try {
    parser.SetFileToParse("no such file.txt");
  } catch (const lexmill::EFOpenError& e) {
    std::cout << e.what() << '\n';
    return 0;
  }
  std::cout << "no error for a missing file\n";
  return 1;
}
