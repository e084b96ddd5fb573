// Group commit of the API keys' call counters: the calls that arrive while a
// commit runs wait together, and the next commit decides and counts all of
// them at once (one commit per distinct key) instead of one commit per call.
//
// Leader and followers, no thread of its own: a call that finds no commit
// running commits its own count (the leader); calls that arrive meanwhile
// join the next batch, whose first call leads the next commit once the
// running one has finished. Each call returns only after the commit that
// holds its count has finished, so an answered call is always counted (the
// commit is durable when the commit function returns). A commit's failure
// reaches every call of that key in the batch; the next batch tries again.
//
// Waking: each batch has its own flags, so a finished commit wakes exactly
// the calls it counted and the one call that leads the next batch; the calls
// of the next batch sleep on. Under load that is about one sleep and one
// wake-up per call, where one shared condition would wake every waiting call
// at every commit.
//
// Thread-safe: any number of threads may call count() at once; the commit
// function runs on one thread at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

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
  struct Batch;
  // Commits `batch` (its calls fixed), wakes its calls and hands the lead to
  // the batch that formed meanwhile, if any.
  void lead(const std::shared_ptr<Batch>& batch);

  Commit commit_;
  mutable std::mutex mutex_;
  std::shared_ptr<Batch> next_;  // calls waiting for the next commit; null when none
  bool committing_ = false;
};

}  // namespace orva::api
