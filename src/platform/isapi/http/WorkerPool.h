// The threads that run module work for the HTTP host.
//
// Waking a sleeping thread costs more than a trivial request, so a job goes
// to a sleeping worker at once only while fewer workers than `eager` (the
// processor cores) are awake; beyond that it waits for one of the awake
// workers, and a watchdog wakes another worker when a job has waited for a
// millisecond (the awake ones are then busy with slow work). Slow jobs thus
// still run side by side up to the pool's size, and trivial ones are not
// handed from thread to thread.
//
// post(), busy() and queued() may be called from any thread; join() once, by
// the owner, after the last post(). The pool does not bound its queue: the
// host admits requests against its own bound before posting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orva::isapi {

class WorkerPool {
 public:
  using Job = std::function<void()>;

  // `threads` workers (at least one); `eager` as above (at least one). The
  // watchdog sleeps once nothing has waited for `idleAfter`.
  WorkerPool(int threads, int eager, std::chrono::milliseconds idleAfter = std::chrono::seconds(1));
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(Job job);
  // Runs what is queued, then ends the threads (also done by the destructor).
  void join();

  int size() const { return static_cast<int>(threads_.size()); }
  // Workers running a job now, and jobs waiting for one.
  int busy() const;
  int queued() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Queued {
    Job job;
    Clock::time_point since;
  };

  void wakeWorker();
  void work();
  void watch();

  static constexpr auto kStall = std::chrono::milliseconds(1);
  const int eager_;
  const std::chrono::milliseconds idleAfter_;
  mutable std::mutex mutex_;
  std::condition_variable workCv_, watchdogCv_;
  std::deque<Queued> queue_;
  int awake_ = 0, busy_ = 0, sleeping_ = 0;
  int tickets_ = 0;  // wake-ups not yet taken by a sleeping worker
  bool stopping_ = false, watchdogAsleep_ = false, joined_ = false;
  std::vector<std::thread> threads_;
  std::thread watchdog_;
};

}  // namespace orva::isapi
