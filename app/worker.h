// TWorker: a thread that runs long jobs off the GUI thread, one at a time,
// as Qt's mandelbrot example runs its renders: starting a job cancels the
// one under way, and the thread waits for the next when there is none.
//
//   TWorker worker;
//   worker.Start([](const TCancellation& cancellation) { ...; cancellation.Check(); ... });
//   worker.Cancel();       // the job under way stops at its next check
//
// A job reports back on its own, by posting to the GUI thread; it catches
// what it throws (an ECancelled above all).
#ifndef WORDLIST_WORKER_H_
#define WORDLIST_WORKER_H_

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <functional>
#include <memory>

#include "cancellation.h"

namespace wordlist {

class TWorker final : public QThread {
  Q_OBJECT

 public:
  using Job = std::function<void(const TCancellation& cancellation)>;

  explicit TWorker(QObject* parent = nullptr);
  // Cancels the job under way and waits for it to stop.
  ~TWorker() override;

  // Cancels the job under way and the one waiting to run, if any, and
  // runs `job` once the thread is free. Returns its cancellation.
  std::shared_ptr<TCancellation> Start(Job job);
  // Cancels the job under way and the one waiting to run.
  void Cancel();

 protected:
  void run() override;

 private:
  QMutex mutex_;
  QWaitCondition wake_;
  Job next_;
  std::shared_ptr<TCancellation> nextCancellation_;
  std::shared_ptr<TCancellation> running_;
  bool quit_ = false;
};

}  // namespace wordlist

#endif  // WORDLIST_WORKER_H_
