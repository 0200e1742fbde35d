// Waiting for the window's listing, which runs on its worker thread, to
// end: a test acts as a person does, and then looks once the words are
// all there.
#ifndef WORDLIST_TESTS_SETTLE_H_
#define WORDLIST_TESTS_SETTLE_H_

#include <QSignalSpy>

#include "form1.h"

// Waits until the listing under way, if any, has ended, its words shown;
// false when it has not after `timeoutMs`.
inline bool Settle(wordlist::TForm1& form, int timeoutMs = 20000) {
  if (!form.Listing()) return true;
  QSignalSpy finished(&form, &wordlist::TForm1::listingFinished);
  return finished.wait(timeoutMs) || !form.Listing();
}

#endif  // WORDLIST_TESTS_SETTLE_H_
