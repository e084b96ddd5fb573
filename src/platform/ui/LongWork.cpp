/*
 * A scope claims the shared LongWork under its mutex and, when given a time limit, starts a
 * watchdog thread. cancel() and the watchdog both go through stop(), which records the first
 * reason and runs the registered interrupters. The scope's destructor clears the work, runs the
 * resets, wakes the watchdog and joins it.
 */
#include "platform/ui/LongWork.h"

namespace orva::ui {

LongWork::Scope::Scope(LongWork& work, std::string title, std::string stage, std::chrono::milliseconds timeLimit,
                       bool cancellable)
    : work_(work), timeLimit_(timeLimit) {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(work_.mutex_);
    if (work_.running_) throw std::logic_error("La sesión ya tiene un proceso largo en curso.");
    work_.running_ = true;
    work_.title_ = std::move(title);
    work_.stage_ = std::move(stage);
    work_.start_ = std::chrono::steady_clock::now();
    work_.cancellable_ = cancellable;
    work_.stop_ = WorkStop::None;
    // The generation identifies this scope, so a watchdog whose scope already ended cannot stop a
    // later one.
    generation = ++work_.generation_;
  }
  if (timeLimit_.count() <= 0) return;
  const auto deadline = std::chrono::steady_clock::now() + timeLimit_;
  watchdog_ = std::thread([this, deadline, generation] {
    std::unique_lock lock(work_.mutex_);
    const bool ended =
        work_.ended_.wait_until(lock, deadline, [&] { return !work_.running_ || work_.generation_ != generation; });
    // The lock is released first because stop() takes the same mutex.
    lock.unlock();
    if (!ended) work_.stop(WorkStop::TimeLimit);
  });
}

LongWork::Scope::~Scope() {
  std::vector<std::function<void()>> resets;
  {
    std::lock_guard lock(work_.mutex_);
    work_.running_ = false;
    work_.interrupters_.clear();
    resets.swap(work_.resets_);
    // Reset under the lock: no interrupt of this work can come after it.
    for (auto& reset : resets) reset();
    work_.stop_ = WorkStop::None;
    work_.stage_.clear();
  }
  // The watchdog is woken before the join, so the join does not wait for the deadline.
  work_.ended_.notify_all();
  if (watchdog_.joinable()) watchdog_.join();
}

void LongWork::Scope::stage(std::string text) {
  std::lock_guard lock(work_.mutex_);
  work_.stage_ = std::move(text);
}

WorkStop LongWork::Scope::stopped() const {
  std::lock_guard lock(work_.mutex_);
  return work_.stop_;
}

void LongWork::Scope::checkpoint() const {
  if (WorkStop why = stopped(); why != WorkStop::None) throw WorkStopped(why);
}

void LongWork::Scope::onStop(std::function<void()> interrupt, std::function<void()> reset) {
  std::lock_guard lock(work_.mutex_);
  if (reset) work_.resets_.push_back(std::move(reset));
  if (!interrupt) return;
  // A stop recorded before registration interrupts at once. The interrupter is still kept, but
  // stop() will not run it again while stop_ is set.
  if (work_.stop_ != WorkStop::None) interrupt();
  work_.interrupters_.push_back(std::move(interrupt));
}

WorkProgress LongWork::progress() const {
  std::lock_guard lock(mutex_);
  WorkProgress p;
  p.running = running_;
  if (!running_) return p;
  p.title = title_;
  p.stage = stage_;
  p.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
  p.cancellable = cancellable_;
  p.stop = stop_;
  return p;
}

bool LongWork::cancel() {
  {
    std::lock_guard lock(mutex_);
    if (!running_ || !cancellable_) return false;
  }
  // stop() checks again under its own lock, so work that ended in between just yields false.
  return stop(WorkStop::Cancelled);
}

bool LongWork::stop(WorkStop reason) {
  std::lock_guard lock(mutex_);
  if (!running_ || stop_ != WorkStop::None) return false;
  stop_ = reason;
  // Under the lock: the scope cannot end (and reset its connections) while
  // they are being interrupted.
  for (auto& interrupt : interrupters_) interrupt();
  return true;
}

}  // namespace orva::ui
