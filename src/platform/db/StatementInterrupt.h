// Stops what a connection is running, from another thread.
//
// Each Connection owns one StatementInterrupt for its whole life (it outlives
// every engine the connection opens). Any thread may call interrupt(),
// requested() and reset() at any time; the engine of the connection attaches
// the engine's own way to stop a running statement (sqlite3_interrupt on the
// database handle, SQLCancel on the statement being executed or fetched) for
// as long as that way is valid, and detaches it before the handle goes.
//
// An interrupt is sticky: once requested, the statement running stops and
// every statement started afterwards on the connection fails at once, until
// the owner calls reset(). So a stop that arrives between two statements of
// a long piece of work (a procedure per database, a page read after the
// fills) is never lost. A stopped statement fails with DbError, SQLSTATE
// kCancelledSqlState (DbError.h).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace orva::db {

class StatementInterrupt {
 public:
  // Requests the stop and stops the statement running now, if any.
  void interrupt() {
    requested_.store(true);
    std::lock_guard lock(mutex_);
    if (native_) native_();
  }
  // Lets statements run again (the work that asked for the stop has ended).
  void reset() { requested_.store(false); }
  bool requested() const { return requested_.load(std::memory_order_relaxed); }

  // Engine side. While attached, interrupt() calls `stop` (under this
  // object's lock, so detach() waits for a call in progress).
  class Attach {
   public:
    Attach(StatementInterrupt* owner, std::function<void()> stop) : owner_(owner) {
      if (!owner_) return;
      std::lock_guard lock(owner_->mutex_);
      owner_->native_ = std::move(stop);
    }
    ~Attach() { detach(); }
    Attach(const Attach&) = delete;
    Attach& operator=(const Attach&) = delete;
    void detach() {
      if (!owner_) return;
      std::lock_guard lock(owner_->mutex_);
      owner_->native_ = nullptr;
      owner_ = nullptr;
    }

   private:
    StatementInterrupt* owner_;
  };

 private:
  std::atomic<bool> requested_{false};
  std::mutex mutex_;
  std::function<void()> native_;
};

}  // namespace orva::db
