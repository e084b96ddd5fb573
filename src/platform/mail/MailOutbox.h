// The process's outgoing mail: SMTP sends in the background with bounded
// time-outs, through libcurl ("smtps://" for implicit TLS, "smtp://" for a
// plain connection).
//
// Each mail has a connection of its own, closed (QUIT) as soon as the mail
// is sent or fails; none is kept open for a later mail.
//
// Every send runs on the outbox's own thread, all of them at the same time:
// a slow or silent server holds only its own send, for at most its send
// time-out, and never the thread that posted it. Methods may be called from
// any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/mail/MailMessage.h"

namespace orva::mail {

class MailOutbox {
 public:
  using Done = std::function<void(const SendResult&)>;

  MailOutbox();
  // Waits for nothing: sends still running are abandoned.
  ~MailOutbox();
  MailOutbox(const MailOutbox&) = delete;
  MailOutbox& operator=(const MailOutbox&) = delete;

  // The process-wide outbox.
  static MailOutbox& instance();

  // Starts sending `message` and returns at once. `done` (optional) runs on
  // the outbox's thread with the result; it must not block. A message that
  // cannot be composed, or posted while the outbox shuts down, fails through
  // `done` without a connection.
  void post(const SmtpSettings& settings, const MailMessage& message, Done done = {});

  // Sends posted and not yet finished.
  std::size_t pending();

  // Every post() since the outbox was created, sent or not: lets a caller
  // tell "no mail was posted" from "the mail is still on its way".
  std::uint64_t posted();

  // Waits until no send is pending or `limit` passes; true when none is.
  bool waitIdle(std::chrono::milliseconds limit);

  // Refuses new posts, waits at most `limit` for the pending sends, abandons
  // those still running, and stops the thread. The outbox accepts posts
  // again afterwards. Returns true when every send finished by itself.
  bool shutdown(std::chrono::milliseconds limit);

 private:
  struct Job;
  void run();
  void stopThread();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Job>> queued_;
  std::size_t pending_ = 0;
  std::uint64_t posted_ = 0;
  bool accepting_ = true;
  bool abandon_ = false;
  void* multi_ = nullptr;  // CURLM*: created here, driven by the thread, woken from any thread
  std::thread thread_;
};

}  // namespace orva::mail
