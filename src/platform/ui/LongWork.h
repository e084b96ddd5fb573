// The long work of one session (a staged load, a report): what it is doing,
// since when, and the requests to stop it.
//
// Each Session owns one LongWork (Session::work()). The work runs on the
// thread that holds the session's lock and marks itself with a
// LongWork::Scope; other threads read progress() and call cancel() WITHOUT
// the session's lock: the browser's progress polls and its "Cancelar" reach
// the session while the work still holds the lock. A time limit, when the
// scope has one, stops the work the same way once it has passed (a watchdog
// thread per scope).
//
// Stopping is cooperative and forced at once: the work calls checkpoint()
// between its steps (the report engine between bands), and the interrupters
// it registered (its connections' statement interrupts) stop the statement
// that is running, which then fails. The work then asks stopped() why it
// ended, and tells the user in its own words.
//
// Every member is thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orva::ui {

enum class WorkStop {
  None,       // running, or ended by itself
  Cancelled,  // the user's "Cancelar"
  TimeLimit,  // its time limit passed
};

// Thrown by Scope::checkpoint() once the work was stopped.
class WorkStopped : public std::runtime_error {
 public:
  explicit WorkStopped(WorkStop reason)
      : std::runtime_error(reason == WorkStop::TimeLimit ? "Se excedió el tiempo máximo permitido."
                                                         : "Cancelado por el usuario."),
        reason_(reason) {}
  WorkStop reason() const { return reason_; }

 private:
  WorkStop reason_;
};

// A snapshot of the session's work for the browser.
struct WorkProgress {
  bool running = false;
  std::string title;  // what the work is ("Carga de información")
  std::string stage;  // what it is doing now ("Contando los registros")
  std::chrono::milliseconds elapsed{0};
  bool cancellable = false;
  WorkStop stop = WorkStop::None;  // a stop requested and not yet finished
};

class LongWork {
 public:
  LongWork() = default;
  LongWork(const LongWork&) = delete;
  LongWork& operator=(const LongWork&) = delete;

  // One piece of work, from construction to destruction. At most one runs per
  // session at a time: a second scope while one lives throws std::logic_error.
  // `timeLimit` of zero or less: no limit.
  class Scope {
   public:
    Scope(LongWork& work, std::string title, std::string stage, std::chrono::milliseconds timeLimit,
          bool cancellable = true);
    // Ends the work: the watchdog stops, every registered reset runs.
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    // What the work is doing now (shown to the user within the next poll).
    void stage(std::string text);
    // Throws WorkStopped when the work was stopped.
    void checkpoint() const;
    // Why the work was stopped (None: it was not).
    WorkStop stopped() const;
    std::chrono::milliseconds timeLimit() const { return timeLimit_; }
    // `interrupt` runs (on any thread, at most once) when the work is
    // stopped, at once when it already was; `reset` runs when the scope ends.
    // Both must be cheap and must not throw.
    void onStop(std::function<void()> interrupt, std::function<void()> reset = {});

   private:
    LongWork& work_;
    std::chrono::milliseconds timeLimit_;
    std::thread watchdog_;
  };

  WorkProgress progress() const;
  // Stops the running work as the user asked. False when no work runs, it
  // cannot be cancelled, or it is already stopping.
  bool cancel();

 private:
  // Records the stop and runs the interrupters; false when nothing runs or
  // a stop was already recorded.
  bool stop(WorkStop reason);

  mutable std::mutex mutex_;
  std::condition_variable ended_;
  bool running_ = false;
  std::string title_;
  std::string stage_;
  std::chrono::steady_clock::time_point start_;
  bool cancellable_ = false;
  WorkStop stop_ = WorkStop::None;
  std::uint64_t generation_ = 0;  // counts the scopes, so a watchdog knows its own
  std::vector<std::function<void()>> interrupters_;
  std::vector<std::function<void()>> resets_;
};

}  // namespace orva::ui
