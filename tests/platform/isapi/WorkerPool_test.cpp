// The host's worker pool: jobs meet at rendezvous points that only complete
// when the pool runs them side by side, so a pool that serialises them fails
// by time-out instead of passing by luck.
#include "platform/isapi/http/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orva::isapi {
namespace {

using namespace std::chrono_literals;

// A count that jobs raise and tests wait on; wait() gives up after a bound
// so that a faulty pool fails the test rather than hanging it.
class Rendezvous {
 public:
  void arrive() {
    std::lock_guard lock(mutex_);
    ++arrived_;
    changed_.notify_all();
  }
  bool waitFor(int n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return arrived_ >= n || open_; }) && arrived_ >= n;
  }
  // Jobs block here until open().
  void hold() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

// Jobs that can only finish together: each arrives, then waits for all. A
// pool that kept them waiting for the awake (eager) workers would never let
// the last one start. Both with the watchdog awake and asleep from the start.
TEST(IsapiWorkerPool, WaitingJobsWakeWorkersBeyondTheEagerOnes) {
  for (auto idleAfter : {0ms, 1000ms}) {
    SCOPED_TRACE(idleAfter.count());
    WorkerPool pool(4, 1, idleAfter);
    Rendezvous all, done;
    for (int i = 0; i < 4; ++i)
      pool.post([&] {
        all.arrive();
        if (all.waitFor(4)) done.arrive();
      });
    EXPECT_TRUE(done.waitFor(4)) << "the jobs did not run side by side";
    pool.join();
  }
}

TEST(IsapiWorkerPool, CountsBusyWorkersAndQueuedJobs) {
  WorkerPool pool(2, 2);
  EXPECT_EQ(pool.size(), 2);
  Rendezvous started, gate;
  std::atomic<int> ran{0};
  for (int i = 0; i < 2; ++i)
    pool.post([&] {
      started.arrive();
      gate.hold();
      ++ran;
    });
  ASSERT_TRUE(started.waitFor(2));
  pool.post([&] { ++ran; });
  EXPECT_EQ(pool.busy(), 2);
  EXPECT_EQ(pool.queued(), 1);
  gate.open();
  pool.join();
  EXPECT_EQ(ran.load(), 3);
  EXPECT_EQ(pool.busy(), 0);
  EXPECT_EQ(pool.queued(), 0);
}

// join() while jobs still wait: each of them runs before the threads end.
TEST(IsapiWorkerPool, JoinRunsWhatIsQueued) {
  WorkerPool pool(1, 1);
  Rendezvous started, gate;
  std::atomic<int> ran{0};
  pool.post([&] {
    started.arrive();
    gate.hold();
  });
  ASSERT_TRUE(started.waitFor(1));
  for (int i = 0; i < 5; ++i) pool.post([&] { ++ran; });
  EXPECT_EQ(pool.queued(), 5);
  gate.open();
  pool.join();
  EXPECT_EQ(ran.load(), 5);
  pool.join();  // a second join (the destructor's) is harmless
}

}  // namespace
}  // namespace orva::isapi
