#include "api/KeyCallBatcher.h"

#include <algorithm>
#include <utility>

namespace orva::api {

// Where the blocked calls of one batch sleep until their commit has finished.
struct KeyCallBatcher::Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
};

// A blocked call's result, set by the committer before it opens the gate.
struct KeyCallBatcher::Waiter {
  bool accepted = false;
  std::exception_ptr error;
};

KeyCallBatcher::KeyCallBatcher(Commit commit) : commit_(std::move(commit)) {}

KeyCallBatcher::~KeyCallBatcher() {
  stop();
}

std::size_t KeyCallBatcher::waiting() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

bool KeyCallBatcher::count(const std::string& key) {
  Waiter waiter;
  std::shared_ptr<Gate> gate;
  {
    std::unique_lock lock(mutex_);
    if (!stopped_) {
      if (!gate_) gate_ = std::make_shared<Gate>();
      startCommitter();
      gate = gate_;
      pending_.push_back({key, nullptr, &waiter});
      wakeCommitter(lock);
    }
  }
  if (gate) {
    std::unique_lock lock(gate->mutex);
    gate->opened.wait(lock, [&] { return gate->open; });
  } else {
    std::vector<Call> alone;
    alone.push_back({key, nullptr, &waiter});
    commitAlone(alone);
  }
  if (waiter.error) std::rethrow_exception(waiter.error);
  return waiter.accepted;
}

void KeyCallBatcher::submit(std::string key, Done done) {
  std::unique_lock lock(mutex_);
  if (!stopped_) {
    startCommitter();
    pending_.push_back({std::move(key), std::move(done), nullptr});
    wakeCommitter(lock);
    return;
  }
  lock.unlock();
  std::vector<Call> alone;
  alone.push_back({std::move(key), std::move(done), nullptr});
  commitAlone(alone);
}

void KeyCallBatcher::startCommitter() {
  // While it stops, the committer (or stop() after it) takes what is left.
  if (!stopping_ && !committer_.joinable()) committer_ = std::thread([this] { run(); });
}

void KeyCallBatcher::wakeCommitter(std::unique_lock<std::mutex>& lock) {
  if (!sleeping_) return;
  sleeping_ = false;
  lock.unlock();
  wake_.notify_one();
}

void KeyCallBatcher::commitAlone(std::vector<Call>& calls) {
  std::lock_guard lock(aloneMutex_);
  commitBatch(calls, nullptr);
}

void KeyCallBatcher::stop() {
  std::thread committer;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    committer = std::move(committer_);
  }
  wake_.notify_one();
  if (committer.joinable()) committer.join();
  // Calls that came after the committer's last look are committed here; from
  // now on each caller commits its own.
  std::vector<Call> calls;
  std::shared_ptr<Gate> gate;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    calls.swap(pending_);
    gate = std::move(gate_);
  }
  std::lock_guard lock(aloneMutex_);
  if (!calls.empty()) commitBatch(calls, gate);
}

void KeyCallBatcher::run() {
  std::vector<Call> calls;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (pending_.empty()) {
      if (stopping_) return;
      sleeping_ = true;
      wake_.wait(lock, [&] { return !pending_.empty() || stopping_; });
      sleeping_ = false;
      continue;
    }
    // From here on the calls of this batch are fixed; later ones form the next.
    calls.swap(pending_);
    std::shared_ptr<Gate> gate = std::move(gate_);
    lock.unlock();
    commitBatch(calls, gate);
    calls.clear();  // keeps its capacity for the next batch
    lock.lock();
  }
}

void KeyCallBatcher::commitBatch(std::vector<Call>& calls, const std::shared_ptr<Gate>& gate) {
  // Calls grouped by their key's exact text: one commit per distinct key
  // (under load usually one key, or few).
  std::vector<std::size_t> order(calls.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return calls[a].key < calls[b].key; });
  for (std::size_t first = 0; first < order.size();) {
    const std::string& key = calls[order[first]].key;
    std::size_t end = first + 1;
    while (end < order.size() && calls[order[end]].key == key) ++end;
    bool accepted = false;
    std::exception_ptr error;
    try {
      accepted = commit_(key, static_cast<int>(end - first));
    } catch (...) {
      error = std::current_exception();
    }
    for (std::size_t k = first; k < end; ++k) {
      Call& call = calls[order[k]];
      if (call.waiter) {
        call.waiter->accepted = accepted;
        call.waiter->error = error;
      } else {
        try {
          call.done(accepted, error);
        } catch (...) {
          // A continuation must not throw (its contract); one that does must
          // not end the committer and leave every later call unanswered.
        }
      }
    }
    first = end;
  }
  if (gate) {
    {
      std::lock_guard lock(gate->mutex);
      gate->open = true;
    }
    gate->opened.notify_all();
  }
}

}  // namespace orva::api
