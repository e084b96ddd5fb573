// The turn of one browser session's requests.
//
// At most one request runs in a session at a time. The others wait in the
// order they arrived, either blocked on their own thread (lock()) or parked
// with no thread at all (lockOrPark(): the host holds the request and its
// connection, and a worker runs it only once it is its turn). The turn
// passes straight from the request that ends to the first waiting one, so
// a request that arrives later never overtakes one that waits. Unlike a
// mutex, the turn may be given back on another thread than the one that
// took it (a parked request runs on whichever worker the host picks).
//
// Meets the standard Lockable requirements (lock_guard, unique_lock,
// try_to_lock). Thread-safe; owned by its Session.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace orva::ui {

class SessionLock {
 public:
  enum class Entry {
    Entered,  // the turn is the caller's now
    Parked,   // `wake` runs once when the turn has become the caller's
    Full,     // `maxWaiting` requests wait already: nothing was queued
  };

  // Waits for the turn on this thread (after every request already waiting).
  void lock();
  // The turn when nobody holds it and nobody waits; never waits.
  bool try_lock();
  // Ends the turn: the first waiting request gets it (a parked one through
  // its `wake`, called on this thread after the lock's own state is updated),
  // or the session is free.
  void unlock();

  // The turn at once, or a place in the queue for a request that must not
  // hold its thread while it waits. `wake` is called exactly once, on the
  // thread that ends the turn before it, with the turn already the parked
  // request's: whoever runs that request must unlock() when it ends.
  // Threads blocked in lock() do not count against `maxWaiting`.
  Entry lockOrPark(std::function<void()> wake, std::size_t maxWaiting);

  // Requests waiting now, parked or blocked.
  std::size_t waiting() const;

 private:
  struct Waiter {
    std::function<void()> wake;  // parked request; empty for a blocked thread
    bool* granted = nullptr;     // blocked thread: set when the turn is its
  };
  mutable std::mutex mutex_;
  std::condition_variable granted_;
  bool held_ = false;
  std::size_t parked_ = 0;
  std::deque<Waiter> waiters_;
};

}  // namespace orva::ui
