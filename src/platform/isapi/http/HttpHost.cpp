#include "platform/isapi/http/HttpHost.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <iostream>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/base/AddressGroup.h"
#include "platform/base/FileVersion.h"
#include "platform/base/Text.h"
#include "platform/isapi/http/WorkerPool.h"
#include "platform/metrics/Metrics.h"

namespace orva::isapi {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
// A connection's socket and stream name their event loop's executor type
// (rather than a type-erased executor): each operation then skips the copy
// and call through the erased wrapper.
using LoopExecutor = net::io_context::executor_type;
using LoopSocket = net::basic_stream_socket<tcp, LoopExecutor>;
using LoopStream = beast::basic_stream<tcp, LoopExecutor, beast::unlimited_rate_policy>;

namespace {

// After an answer this large has been released, free memory goes back to the
// system so that one big answer does not leave the process at its peak.
constexpr std::size_t kTrimAfterBytes = 4u << 20;

// Room in a connection's read buffer beyond the header limit (for bytes of the
// body or of the next request read together with the headers). The buffer
// never grows further, which bounds what a chunked body's trailer or a long
// chunk line can make the host hold.
constexpr std::size_t kReadSlackBytes = 8u << 10;

// Pause of the accept loop when accepting fails (no file descriptors left)
// or the connection cap is reached.
constexpr auto kAcceptPause = std::chrono::milliseconds(50);

// Completion condition of a large write: everything, in as few system calls
// as the socket takes (asio's transfer_all hands at most 64 KiB to each, so a
// streamed answer of tens of megabytes cost hundreds of calls and loop turns).
struct AsMuchAsTheSocketTakes {
  std::size_t operator()(const boost::system::error_code& ec, std::size_t) const {
    return ec ? 0 : std::size_t{1} << 30;
  }
};

using FileIdentity = base::FileVersion;  // one version of a cached public file

// Answers the module gave as a public file's content (response_file), kept to
// answer later GET and HEAD requests for the same path on the network thread,
// without a worker, while the file stays the same (one stat() per request).
class FileAnswers {
 public:
  static constexpr std::size_t kMaxBodyBytes = 256u << 10;
  static constexpr std::size_t kMaxEntries = 1024;
  static constexpr std::size_t kMaxTotalBytes = 64u << 20;

  struct Entry {
    std::string file;
    FileIdentity identity;
    std::string fields;  // header lines after the status line, without Connection and the blank line
    std::string body;
  };

  std::shared_ptr<const Entry> find(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(path);
    return it == entries_.end() ? nullptr : it->second;
  }
  void put(const std::string& path, std::shared_ptr<const Entry> entry) {
    std::lock_guard lock(mutex_);
    std::size_t bytes = entry->body.size() + entry->fields.size() + path.size();
    if (entries_.size() >= kMaxEntries || totalBytes_ + bytes > kMaxTotalBytes) {
      entries_.clear();  // rare: more files than the cache holds; start again
      totalBytes_ = 0;
    }
    auto [it, added] = entries_.try_emplace(path, entry);
    if (!added) {
      totalBytes_ -= it->second->body.size() + it->second->fields.size() + path.size();
      it->second = std::move(entry);
    }
    totalBytes_ += bytes;
  }
  void erase(const std::string& path, const Entry* stale) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(path);
    if (it == entries_.end() || it->second.get() != stale) return;
    totalBytes_ -= it->second->body.size() + it->second->fields.size() + path.size();
    entries_.erase(it);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const Entry>> entries_;
  std::size_t totalBytes_ = 0;
};

// Open connections per client address group (base::addressGroup), against
// HostOptions::maxConnectionsPerAddress. Any thread.
class AddressCounts {
 public:
  // Counts one more connection of `group`; false (nothing counted) when it
  // holds `cap` already.
  bool take(const std::string& group, int cap) {
    std::lock_guard lock(mutex_);
    int& n = counts_[group];
    if (n >= cap) {
      if (n == 0) counts_.erase(group);
      return false;
    }
    ++n;
    return true;
  }
  void give(const std::string& group) {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(group);
    if (it != counts_.end() && --it->second <= 0) counts_.erase(it);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, int> counts_;
};

// The host's request metrics; counting an answer takes no lock.
class HostMetrics {
 public:
  static constexpr int kCodes = 600;

  void setUp(const HostOptions& o) {
    registry.setPrefix(o.metricsPrefix);
    for (const auto& [prefix, name] : o.routeClasses) {
      prefixes_.push_back({prefix, classes_.size()});
      addClass(name);
    }
    other_ = classes_.size();
    addClass("other");
  }

  std::size_t classOf(std::string_view path) const {
    for (const auto& [prefix, index] : prefixes_)
      if (path.compare(0, prefix.size(), prefix) == 0) return index;
    return other_;
  }
  std::size_t otherClass() const { return other_; }

  void count(std::size_t routeClass, unsigned status, double seconds) {
    RouteClass& c = *classes_[routeClass];
    if (status >= kCodes) status = 0;
    metrics::Counter* counter = c.byStatus[status].load(std::memory_order_acquire);
    if (!counter) {
      counter = &requests_->with({c.name, std::to_string(status)});
      c.byStatus[status].store(counter, std::memory_order_release);
    }
    counter->inc();
    c.duration->observe(seconds);
  }

  metrics::Registry registry;

 private:
  struct RouteClass {
    std::string name;
    metrics::Histogram* duration = nullptr;
    std::array<std::atomic<metrics::Counter*>, kCodes> byStatus{};
  };
  void addClass(const std::string& name) {
    if (!requests_) {
      requests_ =
          &registry.counters("http_requests_total", "Answers sent, by route class and status code.", {"route", "code"});
      durations_ = &registry.histograms(
          "http_request_duration_seconds",
          "Time from a complete request head to the answer's hand-over to the connection, by route class.", {"route"},
          metrics::requestSecondsBuckets());
    }
    auto c = std::make_unique<RouteClass>();
    c->name = name;
    c->duration = &durations_->with({name});
    classes_.push_back(std::move(c));
  }

  metrics::Family<metrics::Counter>* requests_ = nullptr;
  metrics::Family<metrics::Histogram>* durations_ = nullptr;
  std::vector<std::unique_ptr<RouteClass>> classes_;
  std::vector<std::pair<std::string, std::size_t>> prefixes_;
  std::size_t other_ = 0;
};

std::int64_t monotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct Shared {
  HostOptions options;
  bool metricsOn = false;
  std::vector<net::ip::address> metricsAddresses;  // HostOptions::metricsAddresses that parse
  HostMetrics metrics;
  AddressCounts perAddress;
  ExtensionModule* module = nullptr;
  std::optional<WorkerPool> workers;
  std::atomic<int> active{0};   // requests between read and written answer
  std::atomic<int> pending{0};  // requests queued for or running on a worker
  std::atomic<int> connections{0};
  FileAnswers fileAnswers;
  std::atomic<bool> stopping{false};
};

bool hasControlChars(std::string_view s) {
  for (char c : s)
    if (c == '\r' || c == '\n' || c == '\0') return true;
  return false;
}

void trimMemory(Shared& shared) {
  shared.workers->post([] { malloc_trim(0); });
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // `group` is the client's address group, already counted in
  // Shared::perAddress (empty: not counted).
  Connection(LoopSocket&& socket, Shared& shared, std::string group)
      : stream_(std::move(socket)),
        buffer_(shared.options.maxHeaderBytes + kReadSlackBytes),
        shared_(shared),
        group_(std::move(group)) {
    shared_.connections.fetch_add(1);
    onChunkHeader_ = [this](std::uint64_t size, beast::string_view, beast::error_code&) {
      // The last chunk: what follows are trailer fields, which the parser
      // appends to the headers. Note where the headers end.
      if (size == 0) {
        const auto& fields = parser_->get();
        headerFieldCount_ = static_cast<std::size_t>(std::distance(fields.begin(), fields.end()));
      }
    };
  }

  void start() {
    beast::error_code ignored;
    auto endpoint = stream_.socket().remote_endpoint(ignored);
    if (!ignored) {
      peer_ = endpoint.address();
      if (peer_.is_v6() && peer_.to_v6().is_v4_mapped())
        peer_ = net::ip::make_address_v4(net::ip::v4_mapped, peer_.to_v6());
      remote_ = endpoint.address().to_string();
    }
    net::dispatch(stream_.get_executor(), beast::bind_front_handler(&Connection::read, shared_from_this()));
  }

  ~Connection() {
    finishRequest();
    if (!group_.empty()) shared_.perAddress.give(group_);
    shared_.connections.fetch_sub(1);
  }

 private:
  using Response = http::response<http::span_body<const char>>;

  // --- network side (the connection's strand) ---

  // A request is read in up to three steps: the wait for its first byte (a
  // connection kept open after an answer may idle for the request time-out),
  // its head (within the head time-out, counted from the connection's
  // opening for its first request), and its body (the request time-out).
  void read() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(shared_.options.maxHeaderBytes));
    parser_->body_limit(shared_.options.maxBodyBytes);
    parser_->on_chunk_header(onChunkHeader_);
    headerFieldCount_ = kAllFields;
    if (!answered_ || buffer_.size() > 0) return readHead();
    stream_.expires_after(std::chrono::seconds(shared_.options.requestTimeoutSeconds));
    stream_.async_read_some(buffer_.prepare(std::min<std::size_t>(buffer_.max_size(), 4096)),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->buffer_.commit(n);
                              if (ec) return self->onRead(ec, 0);
                              self->readHead();
                            });
  }

  void readHead() {
    const auto& o = shared_.options;
    stream_.expires_after(std::chrono::seconds(std::max(1, std::min(o.headTimeoutSeconds, o.requestTimeoutSeconds))));
    http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec || self->parser_->is_done()) return self->onRead(ec, 0);
      self->stream_.expires_after(std::chrono::seconds(self->shared_.options.requestTimeoutSeconds));
      http::async_read(self->stream_, self->buffer_, *self->parser_,
                       beast::bind_front_handler(&Connection::onRead, self));
    });
  }

  void onRead(beast::error_code ec, std::size_t) {
    if (ec == http::error::end_of_stream || ec == net::error::eof || ec == net::error::connection_reset) return close();
    // An idle keep-alive connection, or a client too slow to send its
    // request, is cut when the time-out expires (the stream has closed the
    // socket already, so no answer can be written).
    if (ec == beast::error::timeout) return close();
    if (shared_.metricsOn) {
      startNs_ = monotonicNs();
      routeClass_ = shared_.metrics.otherClass();
    }
    // Known once the request line is read, also when what follows is refused:
    // an answer to HEAD never carries a body.
    head_ = parser_->get().method() == http::verb::head;
    // buffer_overflow: a chunk line or the trailer outgrew the read buffer.
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
      return sendPlain(431, "Encabezados de la solicitud demasiado grandes", false);
    if (ec == http::error::body_limit) return sendPlain(413, "Cuerpo de la solicitud demasiado grande", false);
    if (ec) return sendPlain(400, "Solicitud HTTP mal formada", false);
    if (!checkFraming()) return;
    if (shared_.stopping.load()) return sendBusy("El servidor se está deteniendo", false);
    handle();
  }

  // What the parser accepts but this host must refuse, each answered with the
  // connection closed: the bytes after such a request cannot be trusted to
  // start the next one.
  bool checkFraming() {
    const auto& req = parser_->get();
    // Transfer codings: only "chunked" alone. Any other coding would leave
    // its body to be read as the next request (a proxy in front may have
    // framed it differently).
    std::string codings;
    for (auto it = req.find(http::field::transfer_encoding);
         it != req.end() && it->name() == http::field::transfer_encoding; ++it) {
      if (!codings.empty()) codings += ',';
      codings.append(it->value().data(), it->value().size());
    }
    if (!codings.empty()) {
      if (req.version() < 11) {
        sendPlain(400, "Transfer-Encoding no es válido en HTTP/1.0", false);
        return false;
      }
      if (!beast::iequals(text::trim(codings, text::kSpaceOrTab), "chunked")) {
        sendPlain(501, "Codificación de transferencia no admitida: " + sanitizeForText(codings), false);
        return false;
      }
    }
    if (req.version() >= 11 && req.count(http::field::host) != 1) {
      sendPlain(400, "Una solicitud HTTP/1.1 debe llevar exactamente un encabezado Host", false);
      return false;
    }
    // Trailer fields count against the header limit with the headers.
    if (headerFieldCount_ != kAllFields) {
      std::size_t bytes = req.method_string().size() + req.target().size() + 12;
      for (const auto& field : req) bytes += field.name_string().size() + field.value().size() + 4;
      if (bytes > shared_.options.maxHeaderBytes) {
        sendPlain(431, "Encabezados de la solicitud demasiado grandes", false);
        return false;
      }
    }
    return true;
  }

  static std::string sanitizeForText(std::string_view value) {
    std::string out;
    for (char c : value.substr(0, 100)) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    return out;
  }

  void handle() {
    auto& req = parser_->get();
    std::string_view target(req.target().data(), req.target().size());
    // Absolute form ("http://host/path"), as sent to a proxy: the path starts
    // after the authority.
    if (startsWithNoCase(target, "http://") || startsWithNoCase(target, "https://")) {
      std::size_t authority = target.find("//") + 2;
      std::size_t end = target.find_first_of("/?", authority);
      target = end == std::string_view::npos ? std::string_view("/") : target.substr(end);
      if (!target.empty() && target.front() == '?') {
        absoluteTarget_ = "/" + std::string(target);
        target = absoluteTarget_;
      }
    }
    size_t q = target.find('?');
    std::string_view rawPath = target.substr(0, q);
    std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
    bool ok = true;
    path_ = text::percentDecode(rawPath, false, &ok);
    if (!ok || path_.empty() || path_.front() != '/' || path_.find('\0') != std::string::npos)
      return sendPlain(400, "Ruta de la solicitud inválida", false);
    keepAlive_ = req.keep_alive();
    version_ = req.version();
    head_ = req.method() == http::verb::head;
    get_ = req.method() == http::verb::get;
    if (shared_.metricsOn) {
      routeClass_ = shared_.metrics.classOf(path_);
      if (path_ == "/metrics") return answerMetrics();
    }
    if ((get_ || head_) && answerFromFileAnswers()) return;
    if ((get_ || head_) && shared_.module->answersAtOnce(path_)) return answerAtOnce(query);

    const auto& o = shared_.options;
    if (shared_.pending.fetch_add(1) >= o.workers + o.queue) {
      shared_.pending.fetch_sub(1);
      return sendBusy("El servidor está ocupado; intente de nuevo en un momento", keepAlive_);
    }
    beginRequest();
    fillBlock(query);
    ecb_.write_client = &Connection::writeClient;
    ecb_.resume = &Connection::resumeRequest;
    clock_gettime(CLOCK_REALTIME, &moduleStart_);
    shared_.workers->post([self = shared_from_this()] { self->runModule(); });
  }

  // The request half of the control block (the response half empty, no
  // streaming, no parking).
  void fillBlock(std::string_view query) {
    const auto& req = parser_->get();
    // Headers only: the trailer of a chunked body is not handed on as headers.
    headers_.clear();
    std::size_t n = 0;
    for (auto it = req.begin(); it != req.end() && n < headerFieldCount_; ++it, ++n)
      headers_.push_back(
          {{it->name_string().data(), it->name_string().size()}, {it->value().data(), it->value().size()}});
    ecb_ = ExtControlBlock{};
    ecb_.size = sizeof(ecb_);
    auto method = req.method_string();
    ecb_.method = {method.data(), method.size()};
    ecb_.path = {path_.data(), path_.size()};
    ecb_.query = {query.data(), query.size()};
    ecb_.headers = headers_.data();
    ecb_.header_count = headers_.size();
    ecb_.body = {req.body().data(), req.body().size()};
    ecb_.remote_address = {remote_.data(), remote_.size()};
    ecb_.connection = this;
    streamed_ = false;
    streamOk_ = true;
    streamedBytes_ = 0;
  }

  // A path the module answers quickly (GetExtensionQuickPaths): the module
  // runs here, on the network thread, and the answer is sent at once, without
  // the hand-off to a worker and back. It takes no place in the workers'
  // queue: it never waits for one.
  void answerAtOnce(std::string_view query) {
    beginRequest();
    fillBlock(query);
    ecb_.complete = &Connection::completeRequest;
    int rc = EXT_STATUS_ERROR;
    try {
      rc = shared_.module->proc(&ecb_);
    } catch (...) {
      rc = EXT_STATUS_ERROR;
    }
    // Another thread of the module finishes the answer (it cannot park here:
    // resume was NULL).
    if (rc == EXT_STATUS_PENDING) return finishedLater();
    if (answerFromWorker(rc)) return;
    onModuleDone(rc);
  }

  // The module finishes a quick path's answer on another thread: the
  // connection stays alive through laterSelf_ until it calls complete;
  // whichever of this return and that call comes second sends the answer.
  void finishedLater() {
    laterSelf_ = shared_from_this();
    if (laterState_.fetch_add(1) == 1) sendFinished(true);
  }

  // complete of the control block: any thread, once per deferred answer.
  static void completeRequest(void* connection, int status) {
    auto* self = static_cast<Connection*>(connection);
    self->laterStatus_ = status;
    if (self->laterState_.fetch_add(1) == 1) self->sendFinished(false);
  }

  // Sends the answer on the connection's network thread: at once when this
  // is that thread, else through its loop. The module's thread finishes many
  // answers in a row; sending them itself would make it take each socket's
  // lock while the network thread already handles the next request there.
  void sendFinished(bool onLoop) {
    laterState_.store(0);
    std::shared_ptr<Connection> self = std::move(laterSelf_);
    const int rc = laterStatus_ == EXT_STATUS_SUCCESS ? EXT_STATUS_SUCCESS : EXT_STATUS_ERROR;
    auto send = [self = std::move(self), rc] {
      if (!self->answerFromWorker(rc)) self->onModuleDone(rc);
    };
    if (onLoop) return send();
    net::post(stream_.get_executor(), std::move(send));
  }

  // The host's and the module's metrics, to the listed addresses only.
  void answerMetrics() {
    if (std::find(shared_.metricsAddresses.begin(), shared_.metricsAddresses.end(), peer_) ==
        shared_.metricsAddresses.end())
      return sendPlain(404, "No encontrado", keepAlive_);
    if (!get_ && !head_) return sendPlain(405, "Método no permitido", keepAlive_, {}, "GET, HEAD");
    beginRequest();  // before the module is asked: shutdown waits for this answer
    plainBody_.clear();
    shared_.metrics.registry.render(plainBody_);
    shared_.module->writeMetrics(plainBody_);
    sendText(200, "text/plain; version=0.0.4; charset=utf-8", keepAlive_);
  }

  // The module has returned (worker thread done): answer or finish the stream.
  void onModuleDone(int rc) {
    if (streamed_) {
      if (rc != EXT_STATUS_SUCCESS || !streamOk_) return close();
      if (!chunked_) return close();  // HTTP/1.0: the end of the connection ends the body
      if (head_) return onWrite({});
      auto last = std::make_shared<http::chunk_last<http::chunk_crlf>>(http::make_chunk_last());
      stream_.expires_after(std::chrono::seconds(shared_.options.requestTimeoutSeconds));
      return net::async_write(
          stream_, *last, [self = shared_from_this(), last](beast::error_code ec, std::size_t) { self->onWrite(ec); });
    }
    if (rc != EXT_STATUS_SUCCESS || ecb_.status == 0) {
      if (ecb_.response_release) ecb_.response_release(ecb_.response_release_opaque);
      return sendPlain(500, "Error interno del módulo", keepAlive_);
    }
    write(makeAnswer());
  }

  // The module's whole answer (status, headers, body), ready to send.
  std::shared_ptr<Response> makeAnswer() {
    release_ = ecb_.response_release;
    releaseOpaque_ = ecb_.response_release_opaque;
    releaseBytes_ = ecb_.response_body.size;
    status_ = static_cast<unsigned>(ecb_.status);

    auto res = std::make_shared<Response>();
    res->version(version_);
    res->result(static_cast<unsigned>(ecb_.status));
    applyHead(*res);
    res->body() = {ecb_.response_body.data, ecb_.response_body.size};
    keepAlive_ = keepAlive_ && !shared_.stopping.load();
    res->keep_alive(keepAlive_);
    res->prepare_payload();
    if (head_) res->body() = {};
    if (get_ && ecb_.status == 200 && ecb_.response_file.size > 0) keepFileAnswer(*res);
    return res;
  }

  // On the worker (or the network thread, for a quick path), for a whole
  // answer on a connection that stays open: sends
  // it with non-blocking writes at once and starts reading the next request
  // from here, so that the usual answer needs no hand-back to a network
  // thread. Safe because nothing else touches the connection meanwhile: no
  // operation of it is pending while the module runs (the read's time-out was
  // cancelled when the read ended). What the socket does not take at once is
  // sent from the connection's strand as before.
  bool answerFromWorker(int rc) {
    if (streamed_ || rc != EXT_STATUS_SUCCESS || ecb_.status == 0 || !keepAlive_ || shared_.stopping.load())
      return false;
    auto res = makeAnswer();
    if (!keepAlive_) {
      net::post(stream_.get_executor(), [self = shared_from_this(), res] { self->write(res); });
      return true;
    }
    directSerializer_.emplace(*res);
    auto& sr = *directSerializer_;
    int fd = stream_.socket().native_handle();
    beast::error_code ec;
    while (!sr.is_done()) {
      std::array<iovec, 64> iov;
      std::size_t count = 0;
      sr.next(ec, [&](beast::error_code&, const auto& buffers) {
        for (auto b : beast::buffers_range_ref(buffers))
          if (count < iov.size() && b.size() > 0) iov[count++] = {const_cast<void*>(b.data()), b.size()};
      });
      if (ec || count == 0) break;
      msghdr message{};
      message.msg_iov = iov.data();
      message.msg_iovlen = count;
      ssize_t sent = ::sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) break;
      sr.consume(static_cast<std::size_t>(sent));
    }
    if (sr.is_done()) {
      directSerializer_.reset();
      onWrite({});
      return true;
    }
    // The rest (or the error) on the strand.
    net::post(stream_.get_executor(), [self = shared_from_this(), res] {
      self->stream_.expires_after(std::chrono::seconds(self->shared_.options.requestTimeoutSeconds));
      http::async_write(self->stream_, *self->directSerializer_, [self, res](beast::error_code ec, std::size_t) {
        self->directSerializer_.reset();
        self->onWrite(ec);
      });
    });
    return true;
  }

  // File times come from a coarse clock (one tick behind at most): a change
  // after `start` shows a time later than `start` minus a tick.
  static bool changedBefore(const timespec& changed, const timespec& start) {
    constexpr long long kMarginNs = 50'000'000;
    auto ns = [](const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return ns(changed) < ns(start) - kMarginNs;
  }

  // A public file's answer from the cache, after checking with one stat()
  // that the file is still the one the module answered with.
  bool answerFromFileAnswers() {
    auto entry = shared_.fileAnswers.find(path_);
    if (!entry) return false;
    struct stat st {};
    if (::stat(entry->file.c_str(), &st) != 0 || !(FileIdentity::of(st) == entry->identity)) {
      shared_.fileAnswers.erase(path_, entry.get());
      return false;
    }
    beginRequest();
    status_ = 200;
    fileAnswer_ = std::move(entry);
    keepAlive_ = keepAlive_ && !shared_.stopping.load();
    static constexpr std::string_view kStatus11 = "HTTP/1.1 200 OK\r\n", kStatus10 = "HTTP/1.0 200 OK\r\n";
    static constexpr std::string_view kClose = "Connection: close\r\n", kKeepAlive = "Connection: keep-alive\r\n";
    std::string_view status = version_ >= 11 ? kStatus11 : kStatus10;
    std::string_view connection = version_ >= 11 ? (keepAlive_ ? "" : kClose) : (keepAlive_ ? kKeepAlive : "");
    const auto& body = fileAnswer_->body;
    std::array<net::const_buffer, 5> buffers{net::buffer(status.data(), status.size()),
                                             net::buffer(fileAnswer_->fields),
                                             net::buffer(connection.data(), connection.size()), net::buffer("\r\n", 2),
                                             net::buffer(body.data(), head_ ? 0 : body.size())};
    stream_.expires_after(std::chrono::seconds(shared_.options.requestTimeoutSeconds));
    net::async_write(stream_, buffers,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onWrite(ec); });
    return true;
  }

  // Keeps the module's answer for a public file, unless the file changed
  // since shortly before the module read it: the content might then be older
  // than the file's identity now.
  void keepFileAnswer(const Response& res) {
    std::size_t size = ecb_.response_body.size;
    if (size > FileAnswers::kMaxBodyBytes) return;
    auto entry = std::make_shared<FileAnswers::Entry>();
    entry->file.assign(ecb_.response_file.data, ecb_.response_file.size);
    struct stat st {};
    if (entry->file.find('\0') != std::string::npos || ::stat(entry->file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) != size || !changedBefore(st.st_ctim, moduleStart_) ||
        !changedBefore(st.st_mtim, moduleStart_))
      return;
    entry->identity = FileIdentity::of(st);
    for (const auto& field : res) {
      if (field.name() == http::field::connection || field.name() == http::field::keep_alive) continue;
      entry->fields.append(field.name_string().data(), field.name_string().size());
      entry->fields += ": ";
      entry->fields.append(field.value().data(), field.value().size());
      entry->fields += "\r\n";
    }
    entry->body.assign(ecb_.response_body.data, size);
    shared_.fileAnswers.put(path_, std::move(entry));
  }

  // Server, content type and the module's headers, refusing header injection.
  template <class Message>
  void applyHead(Message& res) {
    if (!shared_.options.serverName.empty()) res.set(http::field::server, shared_.options.serverName);
    std::string_view type(ecb_.content_type.data, ecb_.content_type.size);
    std::string_view charset(ecb_.charset.data, ecb_.charset.size);
    if (!type.empty()) {
      std::string value(type);
      if (!charset.empty() && value.find("charset=") == std::string::npos) value += "; charset=" + std::string(charset);
      if (!hasControlChars(value)) res.set(http::field::content_type, value);
    }
    for (size_t i = 0; i < ecb_.response_header_count; ++i) {
      std::string_view name(ecb_.response_headers[i].name.data, ecb_.response_headers[i].name.size);
      std::string_view value(ecb_.response_headers[i].value.data, ecb_.response_headers[i].value.size);
      if (name.empty() || hasControlChars(name) || hasControlChars(value)) continue;
      res.insert(name, value);
    }
  }

  // One piece of a streamed body (on the strand); `done` gets whether it went out.
  void writePiece(const char* data, std::size_t size, std::function<void(bool)> done) {
    if (!streamOk_) return done(false);
    stream_.expires_after(std::chrono::seconds(shared_.options.requestTimeoutSeconds));
    if (!streamed_) {
      streamed_ = true;
      chunked_ = version_ >= 11;
      streamHead_.emplace();
      auto& h = *streamHead_;
      h.version(version_);
      h.result(static_cast<unsigned>(ecb_.status ? ecb_.status : 200));
      status_ = h.result_int();
      applyHead(h);
      keepAlive_ = keepAlive_ && chunked_ && !shared_.stopping.load();
      h.keep_alive(keepAlive_);
      if (chunked_) h.chunked(true);
      streamSerializer_.emplace(h);
      return http::async_write_header(
          stream_, *streamSerializer_,
          [self = shared_from_this(), data, size, done = std::move(done)](beast::error_code ec, std::size_t) mutable {
            if (ec) {
              self->streamOk_ = false;
              return done(false);
            }
            self->writePiece(data, size, std::move(done));
          });
    }
    if (head_ || size == 0) return done(true);  // a zero-size chunk would end the body
    auto piece = net::const_buffer(data, size);
    auto finish = [self = shared_from_this(), done = std::move(done)](beast::error_code ec, std::size_t) {
      if (ec) self->streamOk_ = false;
      done(!ec);
    };
    if (!chunked_) return net::async_write(stream_, piece, AsMuchAsTheSocketTakes{}, std::move(finish));
    auto chunk = std::make_shared<http::chunk_body<net::const_buffer>>(http::make_chunk(piece));
    net::async_write(stream_, *chunk, AsMuchAsTheSocketTakes{},
                     [chunk, finish = std::move(finish)](beast::error_code ec, std::size_t n) { finish(ec, n); });
  }

  void sendBusy(std::string_view text, bool keepAlive) {
    sendPlain(503, text, keepAlive, std::to_string(shared_.options.retryAfterSeconds));
  }

  void sendPlain(unsigned status, std::string_view text, bool keepAlive, std::string retryAfter = {},
                 std::string_view allow = {}) {
    plainBody_ = std::string(text) + "\n";
    sendText(status, "text/plain; charset=utf-8", keepAlive, retryAfter, allow);
  }

  // plainBody_ as the answer (its length only, for HEAD).
  void sendText(unsigned status, std::string_view contentType, bool keepAlive, std::string retryAfter = {},
                std::string_view allow = {}) {
    auto res = std::make_shared<Response>();
    res->version(11);
    res->result(status);
    status_ = status;
    if (!shared_.options.serverName.empty()) res->set(http::field::server, shared_.options.serverName);
    res->set(http::field::content_type, contentType);
    if (!retryAfter.empty()) res->set(http::field::retry_after, retryAfter);
    if (!allow.empty()) res->set(http::field::allow, allow);
    res->body() = {plainBody_.data(), plainBody_.size()};
    keepAlive_ = keepAlive && !shared_.stopping.load();
    res->keep_alive(keepAlive_);
    res->prepare_payload();
    if (head_) res->body() = {};
    beginRequest();
    write(std::move(res));
  }

  void write(std::shared_ptr<Response> res) {
    stream_.expires_after(std::chrono::seconds(shared_.options.requestTimeoutSeconds));
    http::async_write(stream_, *res,
                      [self = shared_from_this(), res](beast::error_code ec, std::size_t) { self->onWrite(ec); });
  }

  void onWrite(beast::error_code ec) {
    finishRequest();
    answered_ = true;
    if (ec || !keepAlive_) return close();
    // Bytes of a body larger than the limit may still be unread: start afresh.
    read();
  }

  void beginRequest() {
    if (!activeCounted_) {
      shared_.active.fetch_add(1);
      activeCounted_ = true;
    }
  }

  void finishRequest() {
    if (release_) {
      release_(releaseOpaque_);
      release_ = nullptr;
      if (releaseBytes_ >= kTrimAfterBytes && shared_.workers) trimMemory(shared_);
    }
    streamSerializer_.reset();
    streamHead_.reset();
    fileAnswer_.reset();
    if (status_ != 0) {
      if (shared_.metricsOn)
        shared_.metrics.count(routeClass_, status_, static_cast<double>(monotonicNs() - startNs_) / 1e9);
      status_ = 0;
    }
    if (activeCounted_) {
      activeCounted_ = false;
      shared_.active.fetch_sub(1);
    }
  }

  void close() {
    finishRequest();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  // --- worker side ---

  void runModule() {
    int rc = EXT_STATUS_ERROR;
    try {
      rc = shared_.module->proc(&ecb_);
    } catch (...) {
      rc = EXT_STATUS_ERROR;  // the module must not throw across its boundary; answer 500 if it does
    }
    shared_.pending.fetch_sub(1);
    if (rc == EXT_STATUS_PENDING && !streamed_) return parked();
    if (streamed_ && streamedBytes_ >= kTrimAfterBytes) malloc_trim(0);
    if (answerFromWorker(rc)) return;
    net::post(stream_.get_executor(), [self = shared_from_this(), rc] { self->onModuleDone(rc); });
  }

  // The module parked the request: the worker is free. The connection stays
  // alive through parkedSelf_ until the module resumes it; whichever of this
  // return and the module's resume() comes second sends the request to the
  // pool again.
  void parked() {
    parkedSelf_ = shared_from_this();
    if (parkState_.fetch_add(1) == 1) runAgain();
  }

  // resume of the control block: any thread, once per parking.
  static void resumeRequest(void* connection) {
    auto* self = static_cast<Connection*>(connection);
    if (self->parkState_.fetch_add(1) == 1) self->runAgain();
  }

  void runAgain() {
    parkState_.store(0);
    std::shared_ptr<Connection> self = std::move(parkedSelf_);
    // Admitted already: the pool's queue bound does not apply again.
    shared_.pending.fetch_add(1);
    shared_.workers->post([self = std::move(self)] { self->runModule(); });
  }

  // write_client of the control block: runs on the worker, waits for the strand.
  static int writeClient(void* connection, const char* data, std::size_t size) {
    auto* self = static_cast<Connection*>(connection);
    bool ok;
    if (self->streamed_ && self->streamOk_ && !self->head_ && size > 0 && !self->shared_.stopping.load()) {
      ok = self->writePieceFromWorker(data, size);
    } else {
      std::promise<bool> sent;
      auto result = sent.get_future();
      net::post(self->stream_.get_executor(),
                [self, data, size, &sent] { self->writePiece(data, size, [&sent](bool ok) { sent.set_value(ok); }); });
      ok = result.get();
    }
    self->streamedBytes_ += size;
    return ok ? EXT_STATUS_SUCCESS : EXT_STATUS_ERROR;
  }

  // A streamed piece after the head (on the worker): written at once with
  // non-blocking writes for as much as the socket takes, without the hand-off
  // to the strand and back that each piece cost (a third of the time of a
  // large answer's sending). Safe for the same reason as answerFromWorker():
  // no operation of the connection is pending, since the head and every piece
  // before were waited for. What the socket does not take goes on from the
  // strand, under the time-out.
  bool writePieceFromWorker(const char* data, std::size_t size) {
    char sizeLine[24];
    const int sizeLength = chunked_ ? std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", size) : 0;
    static const char kCrlf[] = "\r\n";
    std::array<iovec, 3> parts{iovec{sizeLine, static_cast<std::size_t>(sizeLength)},
                               iovec{const_cast<char*>(data), size},
                               iovec{const_cast<char*>(kCrlf), chunked_ ? std::size_t{2} : 0}};
    std::size_t first = 0;  // the first part with bytes left
    auto skipEmpty = [&] {
      while (first < parts.size() && parts[first].iov_len == 0) ++first;
    };
    skipEmpty();
    const int fd = stream_.socket().native_handle();
    while (first < parts.size()) {
      msghdr message{};
      message.msg_iov = parts.data() + first;
      message.msg_iovlen = parts.size() - first;
      const ssize_t sent = ::sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) break;  // full (or failed): the strand goes on and tells
      for (auto left = static_cast<std::size_t>(sent); left > 0;) {
        const std::size_t taken = std::min(left, parts[first].iov_len);
        parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + taken;
        parts[first].iov_len -= taken;
        left -= taken;
        skipEmpty();
      }
    }
    if (first == parts.size()) return true;
    std::promise<bool> sent;
    auto result = sent.get_future();
    auto rest = std::make_shared<std::vector<net::const_buffer>>();
    for (std::size_t i = first; i < parts.size(); ++i)
      rest->push_back(net::buffer(parts[i].iov_base, parts[i].iov_len));
    net::post(stream_.get_executor(), [self = shared_from_this(), rest, &sent] {
      self->stream_.expires_after(std::chrono::seconds(self->shared_.options.requestTimeoutSeconds));
      net::async_write(self->stream_, *rest, AsMuchAsTheSocketTakes{},
                       [self, rest, &sent](beast::error_code ec, std::size_t) {
                         if (ec) self->streamOk_ = false;
                         sent.set_value(!ec);
                       });
    });
    return result.get();
  }

  static constexpr std::size_t kAllFields = std::numeric_limits<std::size_t>::max();

  static bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && beast::iequals(s.substr(0, prefix.size()), prefix);
  }

  LoopStream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::function<void(std::uint64_t, beast::string_view, beast::error_code&)> onChunkHeader_;
  std::size_t headerFieldCount_ = kAllFields;  // fields before a chunked body's trailer
  std::string absoluteTarget_;
  Shared& shared_;
  std::string remote_;     // client address, read once per connection
  net::ip::address peer_;  // the same, IPv4-mapped addresses as IPv4
  // The request's metrics: its route class, the status of its answer (0:
  // none yet) and when its head was complete.
  std::size_t routeClass_ = 0;
  unsigned status_ = 0;
  std::int64_t startNs_ = 0;
  std::string group_;      // its address group as counted in Shared::perAddress; empty: not counted
  bool answered_ = false;  // an answer was written: the next request may idle first
  bool keepAlive_ = false;
  bool activeCounted_ = false;
  unsigned version_ = 11;
  bool head_ = false;
  bool get_ = false;
  std::string plainBody_;
  std::shared_ptr<const FileAnswers::Entry> fileAnswer_;  // being written
  timespec moduleStart_{};

  // The request handed to the module; valid until its answer is written.
  std::string path_;
  std::vector<ExtHeader> headers_;
  ExtControlBlock ecb_{};
  void (*release_)(void*) = nullptr;
  void* releaseOpaque_ = nullptr;
  std::size_t releaseBytes_ = 0;

  // A parked request (see parked()).
  std::atomic<int> parkState_{0};
  std::shared_ptr<Connection> parkedSelf_;

  // A quick path's answer the module finishes on another thread (see
  // finishedLater()).
  std::atomic<int> laterState_{0};
  int laterStatus_ = EXT_STATUS_ERROR;
  std::shared_ptr<Connection> laterSelf_;

  // A streamed answer: set on the strand while the worker waits for it.
  bool streamed_ = false;
  bool chunked_ = false;
  bool streamOk_ = true;
  std::size_t streamedBytes_ = 0;  // worker side only
  std::optional<http::response<http::empty_body>> streamHead_;
  std::optional<http::response_serializer<http::empty_body>> streamSerializer_;
  std::optional<http::response_serializer<http::span_body<const char>>> directSerializer_;
};

}  // namespace

struct HttpHost::Impl {
  using WorkGuard = net::executor_work_guard<net::io_context::executor_type>;

  Shared shared;
  // One event loop per network thread, each run by its thread alone (no
  // scheduler shared between threads, no strand per connection): the first
  // also accepts, handles signals and drains at shutdown; each accepted
  // connection lives on the next loop in turn.
  std::vector<std::unique_ptr<net::io_context>> loops = makeLoops(1);
  std::vector<WorkGuard> keepRunning;  // the other loops have no work of their own at times
  std::size_t nextLoop = 0;            // accept handler only
  net::io_context& ioc = *loops.front();
  tcp::acceptor acceptor{ioc};
  net::signal_set signals{ioc, SIGINT, SIGTERM};
  net::steady_timer drainTimer{ioc};
  net::steady_timer acceptTimer{ioc};
  std::atomic<bool> stopRequested{false};
  std::chrono::steady_clock::time_point lastAcceptError{};
  std::vector<net::ip::address> uncapped;  // HostOptions::uncappedAddresses that parse

  static std::vector<std::unique_ptr<net::io_context>> makeLoops(int n) {
    std::vector<std::unique_ptr<net::io_context>> made;
    for (int i = 0; i < n; ++i) made.push_back(std::make_unique<net::io_context>(1));
    return made;
  }

  void accept() {
    if (!acceptor.is_open()) return;
    // At the cap, new connections wait in the listen backlog until one closes.
    if (shared.connections.load() >= shared.options.maxConnections) return pauseAccepting();
    net::io_context& loop = *loops[nextLoop];
    nextLoop = (nextLoop + 1) % loops.size();
    acceptor.async_accept(loop.get_executor(), [this](beast::error_code ec, LoopSocket socket) {
      if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
      if (!ec) {
        socket.set_option(tcp::no_delay(true), ec);
        admit(std::move(socket));
      } else if (ec != net::error::connection_aborted) {
        // Out of file descriptors or memory: the pending connection stays
        // in the backlog and accepting again at once would fail again.
        auto now = std::chrono::steady_clock::now();
        if (now - lastAcceptError > std::chrono::minutes(1)) {
          lastAcceptError = now;
          std::cerr << "orva-host: no se pudo aceptar una conexión (" << ec.message() << "); se reintenta en pausas de "
                    << kAcceptPause.count() << " ms" << std::endl;
        }
        return pauseAccepting();
      }
      accept();
    });
  }

  // Starts a connection unless its client address holds the most it may.
  void admit(LoopSocket socket) {
    const auto& o = shared.options;
    beast::error_code ec;
    auto endpoint = socket.remote_endpoint(ec);
    std::string group;
    if (!ec && o.maxConnectionsPerAddress > 0) {
      auto address = endpoint.address();
      if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
      if (std::find(uncapped.begin(), uncapped.end(), address) == uncapped.end()) {
        group = base::addressGroup(address.to_string());
        if (!shared.perAddress.take(group, o.maxConnectionsPerAddress)) return refuseConnection(socket);
      }
    }
    std::make_shared<Connection>(std::move(socket), shared, std::move(group))->start();
  }

  // A short answer sent without waiting (a socket just accepted takes it
  // whole), then the connection is closed.
  void refuseConnection(LoopSocket& socket) {
    if (shared.metricsOn) shared.metrics.count(shared.metrics.otherClass(), 503, 0);
    static const std::string kBody = "Demasiadas conexiones abiertas desde su dirección\n";
    const std::string answer =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Retry-After: " +
        std::to_string(shared.options.retryAfterSeconds) +
        "\r\nConnection: close\r\nContent-Length: " + std::to_string(kBody.size()) + "\r\n\r\n" + kBody;
    [[maybe_unused]] ssize_t sent =
        ::send(socket.native_handle(), answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
  }

  void pauseAccepting() {
    acceptTimer.expires_after(kAcceptPause);
    acceptTimer.async_wait([this](beast::error_code ec) {
      if (!ec) accept();
    });
  }

  void setUpMetrics() {
    for (const auto& a : shared.options.metricsAddresses)
      if (auto address = parseAddress(a)) shared.metricsAddresses.push_back(*address);
    shared.metricsOn = !shared.options.metricsAddresses.empty();
    if (!shared.metricsOn) return;
    auto& m = shared.metrics;
    m.setUp(shared.options);
    Shared* s = &shared;
    m.registry.gaugeCallback("http_connections_open", "Open client connections.",
                             [s] { return s->connections.load(); });
    m.registry.gaugeCallback("http_requests_in_progress", "Requests read and not yet answered in full.",
                             [s] { return s->active.load(); });
    m.registry.gaugeCallback("http_workers", "Threads that run module work.", [s] { return s->workers->size(); });
    m.registry.gaugeCallback("http_workers_busy", "Workers running module work now.",
                             [s] { return s->workers->busy(); });
    m.registry.gaugeCallback("http_requests_queued", "Requests waiting for a free worker.",
                             [s] { return s->workers->queued(); });
    m.registry.gaugeCallback("http_queue_capacity", "Requests that may wait for a worker before the host answers 503.",
                             [s] { return s->options.queue; });
  }

  // An address of the settings ("[::1]" allowed), IPv4-mapped ones as IPv4.
  static std::optional<net::ip::address> parseAddress(std::string_view a) {
    a = text::trim(a, text::kSpaceOrTab);
    if (a.size() >= 2 && a.front() == '[' && a.back() == ']') a = a.substr(1, a.size() - 2);
    beast::error_code ec;
    auto address = net::ip::make_address(a, ec);
    if (ec) return std::nullopt;
    if (address.is_v6() && address.to_v6().is_v4_mapped())
      address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
    return address;
  }

  void beginShutdown() {
    if (stopRequested.exchange(true)) return;
    shared.stopping.store(true);
    beast::error_code ignored;
    acceptor.close(ignored);
    acceptTimer.cancel();
    drain();
  }

  void drain() {
    if (shared.active.load() == 0 && shared.pending.load() == 0) {
      shared.module->terminate();
      keepRunning.clear();
      for (auto& loop : loops) loop->stop();
      return;
    }
    drainTimer.expires_after(std::chrono::milliseconds(5));
    drainTimer.async_wait([this](beast::error_code) { drain(); });
  }
};

HttpHost::HttpHost(HostOptions options, ExtensionModule& module) : impl_(std::make_unique<Impl>()) {
  impl_->shared.options = std::move(options);
  impl_->shared.module = &module;
}

HttpHost::~HttpHost() = default;

void HttpHost::listen() {
  auto& o = impl_->shared.options;
  // Each connection holds a file descriptor; the usual soft limit (1024) is
  // far below what the host is meant to hold open.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    rlimit raised = files;
    raised.rlim_cur = files.rlim_max == RLIM_INFINITY ? 1u << 20 : files.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
  }
  if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < static_cast<rlim_t>(o.maxConnections) + 64)
    std::cerr << "orva-host: aviso: el límite de archivos abiertos (" << files.rlim_cur
              << ") no alcanza para host.max_connections = " << o.maxConnections << "; las conexiones de más esperarán"
              << std::endl;
  beast::error_code ec;
  auto address = net::ip::make_address(o.address, ec);
  if (ec) throw std::runtime_error("dirección de escucha inválida: " + o.address);
  tcp::endpoint endpoint(address, o.port);
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec)
    throw std::runtime_error("no se puede escuchar en " + o.address + ":" + std::to_string(o.port) + ": " +
                             ec.message());
}

unsigned short HttpHost::port() const {
  return impl_->acceptor.local_endpoint().port();
}

void HttpHost::run() {
  auto& o = impl_->shared.options;
  o.workers = std::max(1, o.workers);
  o.queue = std::max(0, o.queue);
  impl_->shared.workers.emplace(o.workers, static_cast<int>(std::thread::hardware_concurrency()));
  impl_->setUpMetrics();
  for (const auto& a : o.uncappedAddresses)
    if (auto address = Impl::parseAddress(a)) impl_->uncapped.push_back(*address);
  impl_->signals.async_wait([this](beast::error_code ec, int) {
    if (!ec) impl_->beginShutdown();
  });
  int n = o.networkThreads > 0 ? o.networkThreads : static_cast<int>(std::thread::hardware_concurrency());
  n = std::max(1, n);
  for (auto& loop : Impl::makeLoops(n - 1)) {
    impl_->keepRunning.push_back(net::make_work_guard(*loop));
    impl_->loops.push_back(std::move(loop));
  }
  impl_->accept();
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(n - 1));
  for (int i = 1; i < n; ++i) threads.emplace_back([loop = impl_->loops[i].get()] { loop->run(); });
  impl_->ioc.run();
  for (auto& t : threads) t.join();
  impl_->shared.workers->join();
}

void HttpHost::stop() {
  net::post(impl_->ioc, [this] { impl_->beginShutdown(); });
}

}  // namespace orva::isapi
