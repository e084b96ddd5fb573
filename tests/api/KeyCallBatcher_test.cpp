// The group commit of the API keys' counters, with a commit function of the
// tests' own in place of the database.
#include "api/KeyCallBatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace orva::api {
namespace {

// A commit function that records every commit and holds the first one until
// released, so that a test can line calls up behind a running commit.
struct RecordingCommit {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, int>> commits;
  std::map<std::string, int> counted;
  bool holdFirst = false;
  bool firstStarted = false;
  bool released = false;
  std::atomic<int> running{0};
  std::atomic<int> overlapping{0};

  bool operator()(const std::string& key, int calls) {
    if (running.fetch_add(1) != 0) ++overlapping;
    std::unique_lock lock(mutex);
    if (holdFirst && !firstStarted) {
      firstStarted = true;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
    }
    commits.emplace_back(key, calls);
    --running;
    if (key == "mala") return false;
    if (key == "rota") throw std::runtime_error("base de datos no disponible");
    counted[key] += calls;
    return true;
  }
  void waitFirstStarted() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return firstStarted; });
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};

// Waits until `n` calls wait behind the running commit.
void waitForWaiting(const KeyCallBatcher& batcher, std::size_t n) {
  while (batcher.waiting() < n) std::this_thread::yield();
}

TEST(ApiKeyBatcher, CallsArrivingDuringACommitShareTheNextOne) {
  RecordingCommit record;
  record.holdFirst = true;
  KeyCallBatcher batcher([&](const std::string& k, int n) { return record(k, n); });

  auto first = std::async(std::launch::async, [&] { return batcher.count("buena"); });
  record.waitFirstStarted();
  // Behind the held commit: 12 calls of one key, 3 of a refused key, 2 of a
  // key whose commit fails.
  std::vector<std::pair<std::string, std::future<bool>>> calls;
  for (int i = 0; i < 17; ++i) {
    const std::string key = i < 12 ? "buena" : i < 15 ? "mala" : "rota";
    calls.emplace_back(key, std::async(std::launch::async, [&batcher, key] { return batcher.count(key); }));
  }
  waitForWaiting(batcher, calls.size());
  record.release();

  EXPECT_TRUE(first.get());
  for (auto& [key, result] : calls) {
    SCOPED_TRACE(key);
    if (key == "rota") {
      EXPECT_THROW(result.get(), std::runtime_error);
    } else {
      EXPECT_EQ(result.get(), key == "buena");
    }
  }
  // One commit for the first call, then one per distinct key for all the others.
  std::map<std::string, int> second(record.commits.begin() + 1, record.commits.end());
  EXPECT_EQ(record.commits.size(), 4u);
  EXPECT_EQ(second, (std::map<std::string, int>{{"buena", 12}, {"mala", 3}, {"rota", 2}}));
  EXPECT_EQ(record.counted["buena"], 13);
  EXPECT_EQ(record.overlapping, 0);  // commits never run side by side
  EXPECT_EQ(batcher.waiting(), 0u);
}

// Blocked and submitted calls of many threads at once: each is told its
// result once, never before the commit holding its count (an accepted call
// finds its count in the record), and submitted calls are told on the
// committer, not on the thread that submitted them.
TEST(ApiKeyBatcher, EveryCallOfManyThreadsIsCountedOnceAndAFailedCommitLeavesTheNextWorking) {
  RecordingCommit record;
  KeyCallBatcher batcher([&](const std::string& k, int n) { return record(k, n); });
  const int threads = 8, perThread = 500;
  std::atomic<int> accepted{0}, told{0}, early{0}, onSubmitter{0};
  auto countedNow = [&] {
    std::lock_guard lock(record.mutex);
    return record.counted["buena"];
  };
  // An accepted call is counted first, then the record read: every call
  // counted in `accepted` by then was committed before it was told, so the
  // record holds at least that many. (Read first, the record could miss
  // calls of a later commit told in between, and a sound batcher failed.)
  auto tellAccepted = [&] {
    const int soFar = ++accepted;
    if (countedNow() < soFar) ++early;
  };
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      const std::thread::id self = std::this_thread::get_id();
      for (int i = 0; i < perThread; ++i) {
        // Every tenth call of one thread goes through a failing key.
        const std::string key = t == 0 && i % 10 == 0 ? "rota" : "buena";
        if (t % 2 == 1) {
          batcher.submit(key, [&, self](bool ok, std::exception_ptr error) {
            if (std::this_thread::get_id() == self) ++onSubmitter;
            if (ok && !error) tellAccepted();
            ++told;
          });
          continue;
        }
        try {
          if (batcher.count(key)) tellAccepted();
        } catch (const std::runtime_error&) {
        }
        ++told;
      }
    });
  for (auto& w : workers) w.join();
  ASSERT_TRUE(test::eventually([&] { return told == threads * perThread; }));
  EXPECT_EQ(record.counted["buena"], threads * perThread - perThread / 10);
  EXPECT_EQ(accepted, record.counted["buena"]);
  EXPECT_EQ(early, 0);
  EXPECT_EQ(onSubmitter, 0);
  EXPECT_EQ(record.overlapping, 0);
  EXPECT_TRUE(batcher.count("buena"));
}

// Submitted calls behind a running commit share the next one with blocked
// calls; stop() waits until every waiting call is told, and calls after it
// are committed and told on their caller's thread before they return.
TEST(ApiKeyBatcher, SubmittedCallsAreToldAfterTheirCommitAndStopAnswersEveryWaitingCall) {
  RecordingCommit record;
  record.holdFirst = true;
  KeyCallBatcher batcher([&](const std::string& k, int n) { return record(k, n); });
  auto first = std::async(std::launch::async, [&] { return batcher.count("buena"); });
  record.waitFirstStarted();

  struct Told {
    std::string key;
    bool accepted = false;
    bool failed = false;
  };
  std::mutex mutex;
  std::vector<Told> told;
  auto tell = [&](std::string key) {
    return [&, key](bool accepted, std::exception_ptr error) {
      std::lock_guard lock(mutex);
      told.push_back({key, accepted, error != nullptr});
    };
  };
  for (const char* key : {"buena", "mala", "buena", "rota", "buena"}) batcher.submit(key, tell(key));
  auto blocked = std::async(std::launch::async, [&] { return batcher.count("buena"); });
  waitForWaiting(batcher, 6);
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(told.empty()) << "told before their commit";
  }
  auto stopped = std::async(std::launch::async, [&] { batcher.stop(); });
  record.release();
  stopped.get();
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(blocked.get());
  ASSERT_EQ(told.size(), 5u) << "stop() returned before every call was told";
  for (const Told& t : told) {
    SCOPED_TRACE(t.key);
    EXPECT_EQ(t.accepted, t.key == "buena");
    EXPECT_EQ(t.failed, t.key == "rota");
  }
  EXPECT_EQ(record.counted["buena"], 5);
  EXPECT_EQ(record.commits.size(), 4u);  // the first call, then one per distinct key

  // After stop(): committed and told before submit() returns.
  batcher.submit("buena", tell("buena"));
  EXPECT_EQ(told.size(), 6u);
  EXPECT_TRUE(batcher.count("buena"));
  EXPECT_EQ(record.counted["buena"], 7);
}

}  // namespace
}  // namespace orva::api
