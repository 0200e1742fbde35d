// The program's default error handling. Qt lets no exception through its
// event loop, so every handler runs inside Guarded(), which ends the
// handler at the first error and reports it; the program goes on.
//
// The report is a message box with the stop icon and one OK button, the
// message followed by a full stop, and under it the reason the system
// gave, if any; captioned with the application's title. Tests put their
// own reporter in its place.
#ifndef WORDLIST_ERROR_REPORT_H_
#define WORDLIST_ERROR_REPORT_H_

#include <QString>

#include <exception>
#include <functional>
#include <new>
#include <utility>

namespace wordlist {

// Receives an error's message as the error gives it, without full stop,
// and the system's reason for it ("No such file or directory"), empty
// when there is none.
using ErrorReporter = std::function<void(const QString& message, const QString& reason)>;

// Makes `reporter` receive every report from now on; an empty reporter
// restores the message box. Returns the reporter it replaces.
ErrorReporter SetErrorReporter(ErrorReporter reporter);

// Reports `message` through the current reporter.
void ReportError(const QString& message, const QString& reason = QString());

// The message box that reports errors unless a test replaced it: stop
// icon, OK button, `message` plus a full stop, then `reason` plus a full
// stop, the application's title.
void ShowErrorBox(const QString& message, const QString& reason);

// The application's title for the program file `path`: its name without
// directory and extension, the first letter in upper case and the rest in
// lower case ("/usr/bin/wordlist" gives "Wordlist"). The program sets it
// as the application name at start-up; ShowErrorBox captions with it.
QString TitleFromFileName(const QString& path);

// An error's message as a person reads it. Engine messages carry file
// names in the file system's encoding, which is the local 8-bit one.
QString MessageOf(const std::exception& error);
// The system's reason for the errno `error`, empty for 0.
QString ReasonOf(int error);
// The reason behind `error`: the errno an engine error carries.
QString ReasonOf(const std::exception& error);

// Runs `handler`; an error it raises ends it and is reported. The engine's
// errors (lexmill::Exception) and the window's own are std::exceptions
// with the message as what(); running out of memory is "Out of memory".
template <typename Handler>
void Guarded(Handler&& handler) {
  try {
    std::forward<Handler>(handler)();
  } catch (const std::bad_alloc&) {
    ReportError(QStringLiteral("Out of memory"));
  } catch (const std::exception& error) {
    ReportError(MessageOf(error), ReasonOf(error));
  }
}

}  // namespace wordlist

#endif  // WORDLIST_ERROR_REPORT_H_
