// Acting on a modal dialog or a popup menu from a test: exec() blocks the
// test until the window closes, so the test schedules what to do before
// opening it.
#ifndef WORDLIST_TESTS_MODAL_H_
#define WORDLIST_TESTS_MODAL_H_

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs `action` on the window of type T that `find` returns as soon as
// there is one. After a few seconds without one it gives up, so that a
// test whose window never opens fails instead of leaving a timer behind.
template <typename T>
void WhenShown(QWidget* (*find)(), std::function<void(T*)> action) {
  auto* timer = new QTimer;
  timer->setInterval(2);
  QObject::connect(timer, &QTimer::timeout,
                   [timer, find, action = std::move(action), tries = 0]() mutable {
                     T* window = qobject_cast<T*>(find());
                     if (window == nullptr && ++tries < 2500) return;
                     timer->stop();
                     timer->deleteLater();
                     if (window != nullptr) action(window);
                   });
  timer->start();
}

// Runs `action` on the modal window of type T as soon as one is shown.
template <typename T>
void WhenModal(std::function<void(T*)> action) {
  WhenShown<T>(&QApplication::activeModalWidget, std::move(action));
}

// Runs `action` on the popup of type T, a context menu, as soon as one is
// shown.
template <typename T>
void WhenPopup(std::function<void(T*)> action) {
  WhenShown<T>(&QApplication::activePopupWidget, std::move(action));
}

#endif  // WORDLIST_TESTS_MODAL_H_
