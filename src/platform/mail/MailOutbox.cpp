/*
 * Sends mails over SMTP through libcurl's multi interface on one background thread. post()
 * composes the message and builds a Job with its easy handle on the caller's thread, then queues
 * it under mutex_. run() moves queued jobs into the multi handle, drives them, and reports each
 * finished send through its callback before freeing it. pending_ counts a job from queueing until
 * its callback has run. shutdown() refuses posts, waits, then sets abandon_ and joins the thread.
 */
#include "platform/mail/MailOutbox.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/metrics/Metrics.h"

namespace orva::mail {
namespace {

void initCurlOnce() {
  // The static runs curl_global_init once per process; if that first call failed, its cached
  // result makes every later call throw again.
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) throw MailError(std::string("no se pudo iniciar libcurl: ") + curl_easy_strerror(init));
}

// A host name or address that can go into a URL as it is.
bool safeHost(const std::string& host) {
  // Only letters, digits, dots, hyphens, underscores and colons pass, so the host cannot add a
  // path, user info or another part to the URL.
  if (host.empty() || host.size() > 253) return false;
  for (char c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == ':')) return false;
  return true;
}

}  // namespace

struct MailOutbox::Job {
  std::string payload;
  size_t sent = 0;
  std::string url;
  std::string from;
  std::string to;
  SmtpSettings settings;
  Done done;
  CURL* easy = nullptr;
  // libcurl takes the recipient list by pointer and uses it for the whole transfer, so the Job
  // owns it and the destructor frees it.
  curl_slist* recipients = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  std::vector<curl_socket_t> sockets;  // opened for this send, for abandon()

  ~Job() {
    if (easy) curl_easy_cleanup(easy);
    if (recipients) curl_slist_free_all(recipients);
  }

  static size_t read(char* buffer, size_t size, size_t count, void* opaque) {
    auto* job = static_cast<Job*>(opaque);
    // Copies what remains, up to the buffer size: with 1000 bytes, 900 already sent and a
    // 16384-byte buffer, this gives 100, and the next call returns 0, which ends the upload.
    const size_t n = std::min(size * count, job->payload.size() - job->sent);
    std::memcpy(buffer, job->payload.data() + job->sent, n);
    job->sent += n;
    return n;
  }

  static curl_socket_t open(void* opaque, curlsocktype, curl_sockaddr* address) {
    // SOCK_CLOEXEC keeps the socket out of child processes; each socket opened is recorded for
    // abandon().
    const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd != CURL_SOCKET_BAD) static_cast<Job*>(opaque)->sockets.push_back(fd);
    return fd;
  }

  // Makes the connection useless, so that removing the transfer does not
  // wait for a polite QUIT that a silent server would never answer.
  void abandon() {
    // shutdown, not close: the descriptors stay libcurl's to close when the handle is removed.
    for (curl_socket_t fd : sockets) ::shutdown(fd, SHUT_RDWR);
  }

  // Builds the transfer. Throws MailError for what must not be sent.
  void prepare() {
    if (!safeHost(settings.host)) throw MailError("servidor SMTP no válido");
    if (settings.port < 1 || settings.port > 65535) throw MailError("puerto SMTP no válido");
    const std::string host = settings.host.find(':') != std::string::npos ? "[" + settings.host + "]" : settings.host;
    url = (settings.implicitTls ? "smtps://" : "smtp://") + host + ":" + std::to_string(settings.port);
    // from becomes the bracketed address for MAIL FROM; composeMessage reads the message's own
    // bare address, not this one.
    from = "<" + from + ">";
    recipients = curl_slist_append(nullptr, ("<" + to + ">").c_str());
    easy = curl_easy_init();
    if (!easy || !recipients) throw MailError("sin memoria para el envío de correo");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(easy, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Job::read);
    curl_easy_setopt(easy, CURLOPT_READDATA, this);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(payload.size()));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.sendTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // One connection per mail, closed with QUIT when the mail is sent: the
    // outbox's shared handle would otherwise keep it open for a next mail
    // that may never come, holding a connection of the company's server.
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Job::open);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
    if (!settings.user.empty()) {
      curl_easy_setopt(easy, CURLOPT_USERNAME, settings.user.c_str());
      curl_easy_setopt(easy, CURLOPT_PASSWORD, settings.password.c_str());
    }
    if (!settings.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, settings.caFile.c_str());
  }
};

MailOutbox::MailOutbox() {
  initCurlOnce();
  multi_ = curl_multi_init();
  if (!multi_) throw MailError("no se pudo iniciar el envío de correo");
}

MailOutbox::~MailOutbox() {
  shutdown(std::chrono::milliseconds(0));
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

MailOutbox& MailOutbox::instance() {
  static MailOutbox outbox;
  return outbox;
}

namespace {

// The outcome of one mail, for the process's metrics.
void countSend(bool ok) {
  // Function-local statics: the family and its two counters are registered once, on first use, and
  // then reused.
  static metrics::Family<metrics::Counter>& sends = metrics::defaultRegistry().counters(
      "mail_sends_total", "Mails whose send ended, by result (sent or failed).", {"result"});
  static metrics::Counter& sent = sends.with({"sent"});
  static metrics::Counter& failed = sends.with({"failed"});
  (ok ? sent : failed).inc();
}

// The process-wide outbox's queue, read when metrics are scraped.
[[maybe_unused]] const bool kQueueGauge = [] {
  metrics::defaultRegistry().gaugeCallback("mail_queue_length", "Mails posted whose send has not ended yet.",
                                           [] { return static_cast<double>(MailOutbox::instance().pending()); });
  return true;
}();

}  // namespace

void MailOutbox::post(const SmtpSettings& settings, const MailMessage& message, Done done) {
  {
    std::lock_guard lock(mutex_);
    ++posted_;
  }
  auto job = std::make_unique<Job>();
  job->settings = settings;
  job->from = message.from;
  job->to = message.to;
  job->done = std::move(done);
  try {
    job->payload = composeMessage(message);
    job->prepare();
  } catch (const MailError& e) {
    // These failures reach done on the posting thread, before post() returns.
    countSend(false);
    if (job->done) job->done({false, e.what()});
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // Checked under the same lock shutdown() takes, so a job is either queued before accepting_
    // falls or refused.
    if (!accepting_) {
      countSend(false);
      if (job->done) job->done({false, "el envío de correo se está cerrando"});
      return;
    }
    queued_.push_back(std::move(job));
    ++pending_;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  changed_.notify_all();
  // The notify wakes run() when it waits with nothing running; curl_multi_wakeup cuts short its
  // curl_multi_poll when transfers are running.
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

std::uint64_t MailOutbox::posted() {
  std::lock_guard lock(mutex_);
  return posted_;
}

std::size_t MailOutbox::pending() {
  std::lock_guard lock(mutex_);
  return pending_;
}

bool MailOutbox::waitIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return pending_ == 0; });
}

void MailOutbox::run() {
  CURLM* multi = static_cast<CURLM*>(multi_);
  std::vector<std::unique_ptr<Job>> running;
  // The handle is removed before the job is erased, since erasing destroys the Job and its easy
  // handle; pending_ falls only after done has run, so waitIdle() never returns before the
  // callback.
  auto finish = [&](Job* job, const SendResult& result) {
    curl_multi_remove_handle(multi, job->easy);
    countSend(result.ok);
    if (job->done) job->done(result);
    for (auto it = running.begin(); it != running.end(); ++it)
      if (it->get() == job) {
        running.erase(it);
        break;
      }
    {
      std::lock_guard lock(mutex_);
      --pending_;
    }
    changed_.notify_all();
  };
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (running.empty()) changed_.wait(lock, [this] { return !queued_.empty() || abandon_ || !accepting_; });
      // Leaves on abandon_, or when posts are refused and nothing is left; while posts are
      // refused, it still drives running and queued jobs to their end.
      if (abandon_ || (running.empty() && queued_.empty() && !accepting_)) break;
      while (!queued_.empty()) {
        std::unique_ptr<Job> job = std::move(queued_.front());
        queued_.pop_front();
        curl_multi_add_handle(multi, job->easy);
        running.push_back(std::move(job));
      }
    }
    int active = 0;
    curl_multi_perform(multi, &active);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Job* job = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &job);
      const CURLcode code = msg->data.result;
      SendResult result;
      result.ok = code == CURLE_OK;
      if (!result.ok) result.error = job->error[0] ? job->error : curl_easy_strerror(code);
      finish(job, result);
    }
    // Sleeps at most 1000 ms for socket activity; post() and shutdown() end the sleep early with
    // curl_multi_wakeup.
    if (!running.empty()) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  // Abandoned: the sends still running fail without waiting for their servers.
  while (!running.empty()) {
    // Sockets are shut down first, so removing the handle in finish does not wait for a QUIT
    // reply.
    running.front()->abandon();
    finish(running.front().get(), {false, "envío abandonado al cerrar"});
  }
  std::deque<std::unique_ptr<Job>> unsent;
  {
    std::lock_guard lock(mutex_);
    unsent.swap(queued_);
    // Queued jobs were counted in pending_ but never reached the multi handle, so they are failed
    // without a removal.
    pending_ -= unsent.size();
  }
  for (auto& job : unsent) {
    countSend(false);
    if (job->done) job->done({false, "envío abandonado al cerrar"});
  }
  changed_.notify_all();
}

bool MailOutbox::shutdown(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  accepting_ = false;
  changed_.notify_all();
  // Gives the thread until limit to empty pending_; the destructor's limit of 0 does not wait.
  const bool finished = changed_.wait_for(lock, limit, [this] { return pending_ == 0; });
  abandon_ = true;
  changed_.notify_all();
  // Moved out so the lock can be released for the join, since run() needs mutex_ to finish.
  std::thread thread = std::move(thread_);
  lock.unlock();
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  if (thread.joinable()) thread.join();
  lock.lock();
  accepting_ = true;
  abandon_ = false;
  return finished;
}

}  // namespace orva::mail
