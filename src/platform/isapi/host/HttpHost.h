// The HTTP/1.1 server of orva-host: accepts connections, reads requests with
// size limits and time-outs, hands each request to the module on one of its
// worker threads and writes the module's answer, with keep-alive.
//
// run() blocks until SIGINT or SIGTERM; then it stops accepting, lets the
// running requests finish (checking every 5 ms), calls the module's
// TerminateExtension and returns.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/isapi/host/ExtensionModule.h"

namespace orva::isapi {

struct HostOptions {
  std::string address = "127.0.0.1";
  unsigned short port = 8080;           // 0 picks a free port
  int threads = 16;                     // worker threads
  std::size_t maxHeaderBytes = 16 << 10;  // request line + headers; beyond: 431
  std::size_t maxBodyBytes = 32 << 20;    // body; beyond: 413
  int requestTimeoutSeconds = 60;       // idle keep-alive and slow clients
};

class HttpHost {
 public:
  HttpHost(HostOptions options, ExtensionModule& module);
  ~HttpHost();

  // Binds the listening socket; throws std::runtime_error with one line.
  void listen();
  // Port actually bound (after listen()).
  unsigned short port() const;
  // Serves until a stop signal; see above.
  void run();
  // Asks run() to shut down as a signal would (any thread).
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orva::isapi
