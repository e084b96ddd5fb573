#include "api/KeyCallBatcher.h"

#include <exception>
#include <map>
#include <string_view>
#include <utility>

namespace orva::api {

struct KeyCallBatcher::Call {
  const std::string& key;
  bool finished = false;
  bool accepted = false;
  std::exception_ptr error;
};

KeyCallBatcher::KeyCallBatcher(Commit commit) : commit_(std::move(commit)) {}

std::size_t KeyCallBatcher::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

bool KeyCallBatcher::count(const std::string& key) {
  Call call{key};
  std::unique_lock lock(mutex_);
  queue_.push_back(&call);
  while (!call.finished) {
    if (committing_) {
      done_.wait(lock);
      continue;
    }
    // No commit runs: this call leads the next one, for every call waiting
    // (its own among them: a call is only finished by the commit that took it).
    committing_ = true;
    std::vector<Call*> batch;
    batch.swap(queue_);
    lock.unlock();
    try {
      commitBatch(batch);
    } catch (...) {
      // Only grouping the calls can throw here (out of memory): every call
      // of the batch fails rather than waiting for ever.
      for (Call* c : batch) c->error = std::current_exception();
    }
    lock.lock();
    for (Call* c : batch) c->finished = true;
    committing_ = false;
    done_.notify_all();
  }
  if (call.error) std::rethrow_exception(call.error);
  return call.accepted;
}

void KeyCallBatcher::commitBatch(std::vector<Call*>& batch) {
  // Calls grouped by their key's exact text: one commit per distinct key.
  std::map<std::string_view, std::vector<Call*>> byKey;
  for (Call* c : batch) byKey[c->key].push_back(c);
  for (auto& [key, calls] : byKey) {
    bool accepted = false;
    std::exception_ptr error;
    try {
      accepted = commit_(std::string(key), static_cast<int>(calls.size()));
    } catch (...) {
      error = std::current_exception();
    }
    for (Call* c : calls) {
      c->accepted = accepted;
      c->error = error;
    }
  }
}

}  // namespace orva::api
