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

TEST(ApiKeyBatcher, EveryCallOfManyThreadsIsCountedOnceAndAFailedCommitLeavesTheNextWorking) {
  RecordingCommit record;
  KeyCallBatcher batcher([&](const std::string& k, int n) { return record(k, n); });
  const int threads = 8, perThread = 500;
  std::atomic<int> accepted{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i) {
        try {
          // Every tenth call of one thread goes through a failing key.
          if (batcher.count(t == 0 && i % 10 == 0 ? "rota" : "buena")) ++accepted;
        } catch (const std::runtime_error&) {
        }
      }
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(record.counted["buena"], threads * perThread - perThread / 10);
  EXPECT_EQ(accepted, record.counted["buena"]);
  EXPECT_EQ(record.overlapping, 0);
  EXPECT_TRUE(batcher.count("buena"));
}

}  // namespace
}  // namespace orva::api
