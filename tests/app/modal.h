// Acting on a modal dialog from a test: exec() blocks the test until the
// dialog closes, so the test schedules what to do before opening it.
#ifndef WORDLIST_TESTS_MODAL_H_
#define WORDLIST_TESTS_MODAL_H_

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs `action` on the modal window of type T as soon as one is shown.
// After a few seconds without one it gives up, so that a test whose
// dialog never opens fails instead of leaving a timer behind.
template <typename T>
void WhenModal(std::function<void(T*)> action) {
  auto* timer = new QTimer;
  timer->setInterval(2);
  QObject::connect(timer, &QTimer::timeout,
                   [timer, action = std::move(action), tries = 0]() mutable {
                     T* window = qobject_cast<T*>(QApplication::activeModalWidget());
                     if (window == nullptr && ++tries < 2500) return;
                     timer->stop();
                     timer->deleteLater();
                     if (window != nullptr) action(window);
                   });
  timer->start();
}

#endif  // WORDLIST_TESTS_MODAL_H_
