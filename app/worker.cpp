/*
 * Passes jobs to one thread through a single slot, next_, guarded by mutex_ with the rest of the
 * shared state. Start fills the slot, replacing a job not yet begun, and run empties it and keeps
 * the job's cancellation in running_ while it works.
 */
#include "worker.h"

#include <QMutexLocker>

#include <utility>

namespace wordlist {

TWorker::TWorker(QObject* parent) : QThread(parent) {}

TWorker::~TWorker() {
  {
    const QMutexLocker lock(&mutex_);
    quit_ = true;
    if (running_) running_->Cancel();
    next_ = nullptr;
    wake_.wakeOne();
  }
  // Outside the lock, because run needs mutex_ once more after its job.
  wait();
}

std::shared_ptr<TCancellation> TWorker::Start(Job job) {
  auto cancellation = std::make_shared<TCancellation>();
  const QMutexLocker lock(&mutex_);
  if (running_) running_->Cancel();
  if (nextCancellation_) nextCancellation_->Cancel();
  next_ = std::move(job);
  nextCancellation_ = cancellation;
  if (!isRunning()) {
    start();
  } else {
    wake_.wakeOne();
  }
  return cancellation;
}

void TWorker::Cancel() {
  const QMutexLocker lock(&mutex_);
  if (running_) running_->Cancel();
  if (nextCancellation_) nextCancellation_->Cancel();
  next_ = nullptr;
  nextCancellation_.reset();
}

void TWorker::run() {
  for (;;) {
    Job job;
    std::shared_ptr<TCancellation> cancellation;
    {
      QMutexLocker lock(&mutex_);
      while (!next_ && !quit_) wake_.wait(&mutex_);
      if (quit_) return;
      job = std::exchange(next_, nullptr);
      cancellation = running_ = std::exchange(nextCancellation_, nullptr);
    }
    // Called without the lock, so that Start and Cancel can get at running_ meanwhile.
    job(*cancellation);
    const QMutexLocker lock(&mutex_);
    running_.reset();
  }
}

}  // namespace wordlist
