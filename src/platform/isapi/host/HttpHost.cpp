/*
 * Serves HTTP/1.1 on one io_context shared by several threads, with each accepted socket on its
 * own strand. A Connection loops through read, handle and write. It parses a request within the
 * header, body and time-out limits, and fills a control block whose views point into the parsed
 * request. It calls the module directly on the network thread, then writes an answer whose body
 * spans module-owned memory, releasing that memory once the write ends. Shared holds the options,
 * the module and the active-request count. HttpHost::Impl accepts connections and, on a signal or
 * stop(), closes the acceptor, polls until no request is active, terminates the module and stops
 * the loop.
 */
#include "platform/isapi/host/HttpHost.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

#include "platform/base/Text.h"

namespace orva::isapi {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

struct Shared {
  HostOptions options;
  ExtensionModule* module = nullptr;
  std::atomic<int> active{0};       // requests between read and written answer
  // Set once by beginShutdown; connections read it to refuse new requests with 503 and to drop
  // keep-alive from their answers.
  std::atomic<bool> stopping{false};
};

// A CR, LF or NUL in a header name or value could split the answer's header block, so callers drop
// such fields.
bool hasControlChars(std::string_view s) {
  for (char c : s)
    if (c == '\r' || c == '\n' || c == '\0') return true;
  return false;
}

// Only the shared_ptr copies bound into pending handlers keep a connection alive; when a handler
// starts no further operation, the destructor runs.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket&& socket, Shared& shared) : stream_(std::move(socket)), shared_(shared) {}

  void start() {
    beast::error_code ignored;
    // If the peer has already gone, remote_ stays empty and the module gets an empty address.
    auto endpoint = stream_.socket().remote_endpoint(ignored);
    if (!ignored) remote_ = endpoint.address().to_string();
    // Every later handler of this connection runs on the socket's strand, so they never overlap.
    net::dispatch(stream_.get_executor(), beast::bind_front_handler(&Connection::read, shared_from_this()));
  }

 private:
  using Response = http::response<http::span_body<const char>>;

  void read() {
    // Each request gets a fresh parser; bytes of the next request already in buffer_ carry over.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(shared_.options.maxHeaderBytes));
    parser_->body_limit(shared_.options.maxBodyBytes);
    // One deadline covers the idle wait, the head and the body together: with 60 s, a client whose
    // whole request takes longer than 60 s is cut.
    stream_.expires_after(std::chrono::seconds(shared_.options.requestTimeoutSeconds));
    http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&Connection::onRead, shared_from_this()));
  }

  void onRead(beast::error_code ec, std::size_t) {
    if (ec == http::error::end_of_stream || ec == net::error::eof || ec == net::error::connection_reset) return close();
    // An idle keep-alive connection, or a client too slow to send its
    // request, is cut when the time-out expires (the stream has closed the
    // socket already, so no answer can be written).
    if (ec == beast::error::timeout) return close();
    // Limit errors close after answering, because the rest of the oversized request stays unread
    // on the socket.
    if (ec == http::error::header_limit) return sendPlain(431, "Encabezados de la solicitud demasiado grandes", false);
    if (ec == http::error::body_limit) return sendPlain(413, "Cuerpo de la solicitud demasiado grande", false);
    if (ec) return sendPlain(400, "Solicitud HTTP mal formada", false);
    if (shared_.stopping.load()) return sendPlain(503, "El servidor se está deteniendo", false);
    handle();
  }

  void handle() {
    auto& req = parser_->get();
    // For "/a%20b?x=1", rawPath is "/a%20b" (decoded to "/a b") and the query "x=1" is passed on
    // still encoded.
    std::string_view target(req.target().data(), req.target().size());
    size_t q = target.find('?');
    std::string_view rawPath = target.substr(0, q);
    std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
    bool ok = true;
    std::string path = text::percentDecode(rawPath, false, &ok);
    // Rejects a malformed escape, an empty or relative path, and a path that decodes to contain
    // NUL, such as one with "%00".
    if (!ok || path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
      return sendPlain(400, "Ruta de la solicitud inválida", false);

    // headers and ecb are locals, so every view handed to the module is valid only during the proc
    // call below.
    std::vector<OrvaHeader> headers;
    headers.reserve(16);
    for (const auto& field : req)
      headers.push_back({{field.name_string().data(), field.name_string().size()},
                         {field.value().data(), field.value().size()}});
    OrvaExtensionControlBlock ecb{};
    ecb.size = sizeof(ecb);
    auto method = req.method_string();
    ecb.method = {method.data(), method.size()};
    ecb.path = {path.data(), path.size()};
    ecb.query = {query.data(), query.size()};
    ecb.headers = headers.data();
    ecb.header_count = headers.size();
    ecb.body = {req.body().data(), req.body().size()};
    ecb.remote_address = {remote_.data(), remote_.size()};

    // Saved before proc so that a failure answer still follows the client's keep-alive.
    keepAlive_ = req.keep_alive();
    const unsigned version = req.version();
    // Counted before the module runs so that drain() waits for this request until its answer is
    // written; finishRequest undoes it.
    shared_.active.fetch_add(1);
    activeCounted_ = true;
    int rc = ORVA_STATUS_ERROR;
    try {
      rc = shared_.module->proc(&ecb);
    } catch (...) {
      rc = ORVA_STATUS_ERROR;  // the module must not throw across its boundary; answer 500 if it does
    }
    // A zero status means the module set no answer, so its memory is released at once because
    // nothing will be sent.
    if (rc != ORVA_STATUS_SUCCESS || ecb.status == 0) {
      if (ecb.response_release) ecb.response_release(ecb.response_release_opaque);
      return sendPlain(500, "Error interno del módulo", keepAlive_);
    }
    // The body spans module memory, so the release waits until finishRequest, after the write
    // completes.
    release_ = ecb.response_release;
    releaseOpaque_ = ecb.response_release_opaque;

    auto res = std::make_shared<Response>();
    res->version(version);
    res->result(static_cast<unsigned>(ecb.status));
    res->set(http::field::server, "orva-host");
    std::string_view type(ecb.content_type.data, ecb.content_type.size);
    std::string_view charset(ecb.charset.data, ecb.charset.size);
    if (!type.empty()) {
      std::string value(type);
      // Type "text/html" with charset "utf-8" gives "text/html; charset=utf-8"; a type that
      // already contains "charset=" is kept as is.
      if (!charset.empty() && value.find("charset=") == std::string::npos) value += "; charset=" + std::string(charset);
      if (!hasControlChars(value)) res->set(http::field::content_type, value);
    }
    for (size_t i = 0; i < ecb.response_header_count; ++i) {
      std::string_view name(ecb.response_headers[i].name.data, ecb.response_headers[i].name.size);
      std::string_view value(ecb.response_headers[i].value.data, ecb.response_headers[i].value.size);
      if (name.empty() || hasControlChars(name) || hasControlChars(value)) continue;  // no header injection
      res->insert(name, value);
    }
    res->body() = {ecb.response_body.data, ecb.response_body.size};
    // Once shutdown has begun, even a keep-alive request gets Connection: close, so draining
    // connections end after this answer.
    res->keep_alive(keepAlive_ && !shared_.stopping.load());
    res->prepare_payload();
    // For HEAD, prepare_payload has already set Content-Length from the full body, but no body
    // bytes are sent.
    if (req.method() == http::verb::head) res->body() = {};
    write(std::move(res));
  }

  void sendPlain(unsigned status, std::string_view text, bool keepAlive) {
    // The span body does not own its bytes, so the text is kept in plainBody_ until the write
    // ends.
    plainBody_ = std::string(text) + "\n";
    auto res = std::make_shared<Response>();
    res->version(11);
    res->result(status);
    res->set(http::field::server, "orva-host");
    res->set(http::field::content_type, "text/plain; charset=utf-8");
    res->body() = {plainBody_.data(), plainBody_.size()};
    keepAlive_ = keepAlive && !shared_.stopping.load();
    res->keep_alive(keepAlive_);
    res->prepare_payload();
    // Error answers sent before handle() have not been counted yet; onWrite's finishRequest
    // balances this increment.
    if (!activeCounted_) {
      shared_.active.fetch_add(1);
      activeCounted_ = true;
    }
    write(std::move(res));
  }

  void write(std::shared_ptr<Response> res) {
    stream_.expires_after(std::chrono::seconds(shared_.options.requestTimeoutSeconds));
    // res is captured so that the response outlives the asynchronous write.
    http::async_write(stream_, *res,
                      [self = shared_from_this(), res](beast::error_code ec, std::size_t) { self->onWrite(ec); });
  }

  void onWrite(beast::error_code ec) {
    // The module's memory is released before the next read begins.
    finishRequest();
    if (ec || !keepAlive_) return close();
    // Bytes of a body larger than the limit may still be unread: start afresh.
    read();
  }

  void finishRequest() {
    if (release_) {
      release_(releaseOpaque_);
      release_ = nullptr;
    }
    if (activeCounted_) {
      activeCounted_ = false;
      shared_.active.fetch_sub(1);
    }
  }

  void close() {
    finishRequest();
    beast::error_code ignored;
    // Shutting down the sending side first lets bytes already written reach the client before the
    // close.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

 public:
  // A connection dropped mid-request still releases the module's memory and its active count here.
  ~Connection() { finishRequest(); }

 private:
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Shared& shared_;
  std::string remote_;  // client address, read once per connection
  bool keepAlive_ = false;
  bool activeCounted_ = false;
  std::string plainBody_;
  void (*release_)(void*) = nullptr;
  void* releaseOpaque_ = nullptr;
};

}  // namespace

struct HttpHost::Impl {
  Shared shared;
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  net::signal_set signals{ioc, SIGINT, SIGTERM};
  net::steady_timer drainTimer{ioc};
  std::atomic<bool> stopRequested{false};

  void accept() {
    // Each accepted socket gets its own strand, so one connection's handlers never run
    // concurrently across threads.
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
      // Closing the acceptor in beginShutdown aborts this wait and ends the accept loop.
      if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
      if (!ec) {
        socket.set_option(tcp::no_delay(true), ec);
        std::make_shared<Connection>(std::move(socket), shared)->start();
      }
      // Accepting continues after other errors as well.
      accept();
    });
  }

  void beginShutdown() {
    // exchange makes the shutdown run only once when both a signal and stop() arrive.
    if (stopRequested.exchange(true)) return;
    shared.stopping.store(true);
    beast::error_code ignored;
    acceptor.close(ignored);
    drain();
  }

  void drain() {
    // Polls with a 5 ms timer on the same io_context, so connections keep being served while
    // draining.
    if (shared.active.load() == 0) {
      shared.module->terminate();
      // Makes run() return on every thread that runs this io_context.
      ioc.stop();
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
  beast::error_code ec;
  // Only a literal address is accepted; no name resolution is done.
  auto address = net::ip::make_address(o.address, ec);
  if (ec) throw std::runtime_error("dirección de escucha inválida: " + o.address);
  tcp::endpoint endpoint(address, o.port);
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  // Lets a restarted host bind while old connections linger in TIME_WAIT.
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec)
    throw std::runtime_error("no se puede escuchar en " + o.address + ":" + std::to_string(o.port) + ": " +
                             ec.message());
}

// Reports the port actually bound, including the one chosen when options.port was 0.
unsigned short HttpHost::port() const { return impl_->acceptor.local_endpoint().port(); }

// Uses n = max(1, options.threads) threads: the caller plus n−1 spawned ones, so threads = 16
// spawns 15.
void HttpHost::run() {
  // The signal wait is registered before the loop runs so that a SIGINT or SIGTERM is caught from
  // the start.
  impl_->signals.async_wait([this](beast::error_code ec, int) {
    if (!ec) impl_->beginShutdown();
  });
  impl_->accept();
  std::vector<std::thread> threads;
  int n = std::max(1, impl_->shared.options.threads);
  threads.reserve(static_cast<size_t>(n - 1));
  for (int i = 1; i < n; ++i) threads.emplace_back([this] { impl_->ioc.run(); });
  impl_->ioc.run();
  for (auto& t : threads) t.join();
}

void HttpHost::stop() {
  // Posted so that beginShutdown runs on a loop thread rather than on the calling thread.
  net::post(impl_->ioc, [this] { impl_->beginShutdown(); });
}

}  // namespace orva::isapi
