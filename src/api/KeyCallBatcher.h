// Group commit of the API keys' call counters: the calls that arrive while a
// commit runs wait together, and the next commit decides and counts all of
// them at once (one commit per distinct key) instead of one commit per call.
//
// The commits run on a thread of the batcher's own (the committer), started
// at the first call: it takes every call waiting, commits them, tells each
// its result, and takes the calls that arrived meanwhile, sleeping only when
// none are left. A call is told its result only after the commit that holds
// its count has finished, so an answered call is always counted (the commit
// is durable when the commit function returns). A commit's failure reaches
// every call of that key in the batch; the next batch tries again.
//
// Two ways to call: count() blocks its thread until its result is known (a
// worker thread that may wait); submit() returns at once and the committer
// runs the call's continuation with the result (a thread that must never
// wait, such as the host's network thread). Waking costs one wake-up of the
// committer when it sleeps, and one per batch for the blocked calls of that
// batch (they sleep on a gate of their batch alone, so a finished commit never
// wakes the calls of the next one).
//
// Thread-safe: any number of threads may call count() and submit() at once;
// the commit function and the continuations run on the committer, one at a
// time. stop() once, before the commit function's own resources go away;
// calls after it are committed on their caller's thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orva::api {

class KeyCallBatcher {
 public:
  // Decides whether `key` is accepted and, when it is, adds `calls` to its
  // counter durably; returns the decision. Throws on database failures.
  using Commit = std::function<bool(const std::string& key, int calls)>;
  // A submitted call's continuation: whether its key was accepted (and the
  // call counted), or the commit's failure (then `accepted` is false). Runs
  // on the committer; must not throw.
  using Done = std::function<void(bool accepted, std::exception_ptr error)>;

  explicit KeyCallBatcher(Commit commit);
  ~KeyCallBatcher();  // stop()
  KeyCallBatcher(const KeyCallBatcher&) = delete;
  KeyCallBatcher& operator=(const KeyCallBatcher&) = delete;

  // One call with `key`: waits for the commit that holds it and returns
  // whether the key was accepted (and the call counted). Rethrows the
  // commit's failure.
  bool count(const std::string& key);

  // One call with `key` that does not wait: `done` runs on the committer once
  // the commit holding it has finished (on this thread, before submit
  // returns, after stop()).
  void submit(std::string key, Done done);

  // Commits the calls still waiting, runs their continuations and ends the
  // committer. Idempotent.
  void stop();

  // Calls waiting for a commit that has not started yet.
  std::size_t waiting() const;

 private:
  struct Gate;
  struct Waiter;
  struct Call {
    std::string key;
    Done done;                 // submitted calls
    Waiter* waiter = nullptr;  // blocked calls (on their caller's stack)
  };

  void run();
  // Starts the committer unless it runs or stops (mutex_ held; throws when
  // no thread can be started, before any call is queued).
  void startCommitter();
  // Wakes the committer when it sleeps (`lock` holds mutex_ and may be
  // released).
  void wakeCommitter(std::unique_lock<std::mutex>& lock);
  // Commits `calls` on this thread, after stop().
  void commitAlone(std::vector<Call>& calls);
  // Commits `calls` (one commit per distinct key) and tells each its result;
  // then opens `gate` for the blocked ones.
  void commitBatch(std::vector<Call>& calls, const std::shared_ptr<Gate>& gate);

  Commit commit_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;  // the committer's, while it sleeps
  std::vector<Call> pending_;     // calls for the next commit
  std::shared_ptr<Gate> gate_;    // of the next commit's blocked calls; null when it has none
  bool sleeping_ = false;
  bool stopping_ = false;
  bool stopped_ = false;  // the committer has ended for good: callers commit their own calls
  std::thread committer_;
  std::mutex aloneMutex_;  // one commit at a time after stop()
};

}  // namespace orva::api
