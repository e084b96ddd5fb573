/*
 * Runs posted jobs on a fixed set of threads that sleep when idle. The counters awake_, busy_,
 * sleeping_ and tickets_, all kept under mutex_, let post() leave a job to an idle awake worker,
 * wake a sleeper itself, or hand that to the watchdog thread, which wakes sleepers once the oldest
 * job has waited kStall.
 */
#include "platform/isapi/http/WorkerPool.h"

#include <algorithm>

namespace orva::isapi {

WorkerPool::WorkerPool(int threads, int eager, std::chrono::milliseconds idleAfter)
    : eager_(std::max(1, std::min(eager, std::max(1, threads)))), idleAfter_(idleAfter) {
  threads = std::max(1, threads);
  awake_ = threads;  // each goes to sleep when it finds nothing to do
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  watchdog_ = std::thread([this] { watch(); });
}

WorkerPool::~WorkerPool() {
  join();
}

void WorkerPool::post(Job job) {
  std::unique_lock lock(mutex_);
  queue_.push_back({std::move(job), Clock::now()});
  // Idle awake workers already cover the queue: awake 4, busy 2 and two jobs queued returns here.
  if (awake_ - busy_ >= static_cast<int>(queue_.size())) return;  // an awake worker takes it
  if (awake_ < eager_ && sleeping_ > 0) return wakeWorker();
  if (watchdogAsleep_) {
    watchdogAsleep_ = false;
    watchdogCv_.notify_one();
  }
}

void WorkerPool::join() {
  {
    std::lock_guard lock(mutex_);
    if (joined_) return;
    joined_ = true;
    stopping_ = true;
  }
  workCv_.notify_all();
  watchdogCv_.notify_all();
  for (auto& t : threads_) t.join();
  watchdog_.join();
}

int WorkerPool::busy() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

int WorkerPool::queued() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(queue_.size());
}

void WorkerPool::wakeWorker() {
  --sleeping_;
  ++awake_;
  // The woken worker counts as awake from here, before it runs, so later posts see it; each ticket
  // lets one sleeper leave its wait, and a wake-up without one waits again.
  ++tickets_;
  workCv_.notify_one();
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      Job job = std::move(queue_.front().job);
      queue_.pop_front();
      ++busy_;
      lock.unlock();
      job();
      // Destroys the job's captures before retaking the lock, so their destructors never run under
      // mutex_.
      job = nullptr;
      lock.lock();
      --busy_;
      continue;
    }
    // The queue is checked before stopping_, so join() still drains every queued job before the
    // workers end.
    if (stopping_) return;
    // Asleep until a ticket from wakeWorker(), which counts this worker as
    // awake again.
    --awake_;
    ++sleeping_;
    workCv_.wait(lock, [&] { return tickets_ > 0 || stopping_; });
    if (tickets_ > 0) {
      --tickets_;
    } else {
      --sleeping_;
      ++awake_;
    }
  }
}

void WorkerPool::watch() {
  std::unique_lock lock(mutex_);
  auto idleSince = Clock::now();
  while (!stopping_) {
    if (!queue_.empty()) {
      idleSince = Clock::now();
      if (Clock::now() - queue_.front().since >= kStall)
        while (sleeping_ > 0 && awake_ - busy_ < static_cast<int>(queue_.size())) wakeWorker();
    } else if (Clock::now() - idleSince >= idleAfter_) {
      watchdogAsleep_ = true;  // nothing queued for a while: sleep until a job waits
      watchdogCv_.wait(lock, [&] { return !watchdogAsleep_ || stopping_; });
      idleSince = Clock::now();
      continue;
    }
    watchdogCv_.wait_for(lock, kStall);
  }
}

}  // namespace orva::isapi
