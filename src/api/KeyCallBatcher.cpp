#include "api/KeyCallBatcher.h"

#include <atomic>
#include <exception>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace orva::api {

// The calls of one commit. Shared by its calls, so that whoever wakes them
// still holds it while they return.
struct KeyCallBatcher::Batch {
  std::vector<const std::string*> keys;  // one per call; the callers outlive the commit
  std::vector<char> accepted;            // per call, once done
  std::vector<std::exception_ptr> errors;
  std::atomic<bool> mayLead{false};  // the first call leads (waited on by it alone)
  std::atomic<bool> done{false};     // results are set (waited on by the others)
};

KeyCallBatcher::KeyCallBatcher(Commit commit) : commit_(std::move(commit)) {}

std::size_t KeyCallBatcher::waiting() const {
  std::lock_guard lock(mutex_);
  return next_ ? next_->keys.size() : 0;
}

bool KeyCallBatcher::count(const std::string& key) {
  std::shared_ptr<Batch> batch;
  std::size_t index = 0;
  {
    std::lock_guard lock(mutex_);
    if (!committing_) {
      // No commit runs: this call commits its own count at once.
      batch = std::make_shared<Batch>();
      batch->keys.push_back(&key);
      batch->mayLead.store(true, std::memory_order_relaxed);
      committing_ = true;  // only once nothing can throw any more
    } else {
      if (!next_) next_ = std::make_shared<Batch>();
      batch = next_;
      index = batch->keys.size();
      batch->keys.push_back(&key);
    }
  }
  if (index == 0) {
    batch->mayLead.wait(false, std::memory_order_acquire);
    lead(batch);
  } else {
    batch->done.wait(false, std::memory_order_acquire);
  }
  if (batch->errors[index]) std::rethrow_exception(batch->errors[index]);
  return batch->accepted[index] != 0;
}

void KeyCallBatcher::lead(const std::shared_ptr<Batch>& batch) {
  {
    // From here on the calls of this batch are fixed; later ones form the next.
    std::lock_guard lock(mutex_);
    if (next_ == batch) next_.reset();
  }
  const std::size_t n = batch->keys.size();
  batch->accepted.assign(n, 0);
  batch->errors.assign(n, nullptr);
  try {
    // Calls grouped by their key's exact text: one commit per distinct key.
    std::map<std::string_view, std::vector<std::size_t>> byKey;
    for (std::size_t i = 0; i < n; ++i) byKey[*batch->keys[i]].push_back(i);
    for (auto& [key, calls] : byKey) {
      bool accepted = false;
      std::exception_ptr error;
      try {
        accepted = commit_(*batch->keys[calls.front()], static_cast<int>(calls.size()));
      } catch (...) {
        error = std::current_exception();
      }
      for (std::size_t i : calls) {
        batch->accepted[i] = accepted;
        batch->errors[i] = error;
      }
    }
  } catch (...) {
    // Only grouping the calls can throw here (out of memory): every call of
    // the batch fails rather than waiting for ever.
    for (auto& e : batch->errors) e = std::current_exception();
  }
  batch->done.store(true, std::memory_order_release);
  batch->done.notify_all();

  std::shared_ptr<Batch> following;
  {
    std::lock_guard lock(mutex_);
    following = next_;
    if (!following) committing_ = false;
  }
  if (following) {
    following->mayLead.store(true, std::memory_order_release);
    following->mayLead.notify_one();
  }
}

}  // namespace orva::api
