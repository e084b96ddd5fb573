// Group commit of the API keys' call counters: the calls that arrive while a
// commit runs wait together, and the next commit decides and counts all of
// them at once (one commit per distinct key) instead of one commit per call.
//
// Leader and followers, no thread of its own: a call that finds no commit
// running takes every waiting call and commits them (the leader); calls that
// arrive meanwhile wait and the first of them leads the next commit. Each call
// returns only after the commit that holds its count has finished, so an
// answered call is always counted (the commit is durable when the commit
// function returns). A commit's failure reaches every call of that key in the
// batch; the next batch tries again.
//
// Thread-safe: any number of threads may call count() at once; the commit
// function runs on one thread at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orva::api {

class KeyCallBatcher {
 public:
  // Decides whether `key` is accepted and, when it is, adds `calls` to its
  // counter durably; returns the decision. Throws on database failures.
  using Commit = std::function<bool(const std::string& key, int calls)>;

  explicit KeyCallBatcher(Commit commit);
  KeyCallBatcher(const KeyCallBatcher&) = delete;
  KeyCallBatcher& operator=(const KeyCallBatcher&) = delete;

  // One call with `key`: waits for the commit that holds it and returns
  // whether the key was accepted (and the call counted). Rethrows the
  // commit's failure.
  bool count(const std::string& key);

  // Calls waiting for a commit that has not started yet.
  std::size_t waiting() const;

 private:
  struct Call;
  void commitBatch(std::vector<Call*>& batch);

  Commit commit_;
  mutable std::mutex mutex_;
  std::condition_variable done_;
  std::vector<Call*> queue_;
  bool committing_ = false;
};

}  // namespace orva::api
