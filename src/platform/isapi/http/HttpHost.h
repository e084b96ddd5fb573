// The HTTP/1.1 server that serves an extension module: accepts connections,
// reads requests with size limits and time-outs on its network threads, runs
// the module on a bounded pool of worker threads, and writes the module's
// answer with keep-alive (whole, or streamed in chunks as the module sends it).
//
// Requests a proxy in front could frame differently (a transfer coding other
// than "chunked" alone, HTTP/1.1 without exactly one Host) get 400 or 501 and
// the connection closes. A chunked body's trailer counts against the header
// limit and is not handed to the module.
//
// Each network thread runs its own event loop; accepted connections are
// spread over the loops in turn, and a connection's network work always runs
// on its loop's thread (no scheduler or strand shared between threads).
//
// The worker that made a whole answer also sends it (non-blocking writes;
// what the socket does not take at once is left to the network thread) and
// starts reading the connection's next request. An answer the module marks as
// a public file's content is repeated by the network thread itself for later
// GET and HEAD requests of the same path while the file stays unchanged.
//
// GET and HEAD requests for a path the module names as quick
// (GetExtensionQuickPaths, see ExtensionAbi.h) are answered by the module on
// the network thread that read them, without a worker: they never wait for
// one and take no place in the queue. The module may finish such an answer
// on a thread of its own (complete); the connection's network thread then
// sends it.
//
// A request that finds every worker busy waits in a bounded queue; beyond it
// the host answers 503 with Retry-After at once, so a burst never grows memory
// without limit and a slow request never holds a network thread.
//
// A connection must send a complete request head (request line and headers)
// within the head time-out: from its opening for its first request, from the
// first byte of each later one; a connection that waits for its next request
// may stay idle for the request time-out. Each client address (IPv6: each
// /64) may hold a bounded number of connections; a further one gets 503 and
// is closed at once (the listed proxies' addresses are not capped).
//
// A request the module parks (EXT_STATUS_PENDING, see ExtensionAbi.h) holds
// no worker and does not count against the queue while it waits; it runs
// again on a worker once the module resumes it.
//
// Open connections are capped: at the cap, and when accepting fails (out of
// file descriptors), the host pauses accepting for a moment instead of
// retrying at once, so it never spins and serves again when the pressure
// ends. listen() raises the soft limit of open files to the hard limit.
//
// Metrics (when HostOptions::metricsAddresses lists any): every answer is
// counted by route class and status, with its time from the complete request
// head to the answer's hand-over, in a histogram per route class; gauges show
// the open connections, the requests in progress and the workers busy and
// waited for. GET /metrics answers them, then the module's own series, to
// the listed peer addresses only (the socket's peer: behind a proxy, the
// proxy's), on the network thread so that a saturated pool can still be
// watched; every other address gets 404 as for an unknown path.
//
// run() blocks until SIGINT or SIGTERM (or stop()); then it stops accepting,
// answers new requests on open connections with 503, lets the running and
// queued requests finish (checking every 5 ms), calls the module's
// TerminateExtension and returns.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/isapi/http/ExtensionModule.h"

namespace orva::isapi {

struct HostOptions {
  std::string address = "127.0.0.1";
  unsigned short port = 8080;                  // 0 picks a free port
  std::string serverName;                      // "Server" header; empty: none
  int networkThreads = 0;                      // reading and writing; 0: one per core
  int workers = 16;                            // threads that run the module
  int queue = 1024;                            // requests waiting for a worker; beyond: 503
  int retryAfterSeconds = 1;                   // "Retry-After" of a 503 answer
  std::size_t maxHeaderBytes = 16 << 10;       // request line + headers; beyond: 431
  std::size_t maxBodyBytes = 32 << 20;         // body; beyond: 413
  int requestTimeoutSeconds = 60;              // idle keep-alive and slow clients
  int maxConnections = 10000;                  // open connections; beyond: new ones wait in the backlog
  int headTimeoutSeconds = 10;                 // whole request head; never longer than requestTimeoutSeconds
  int maxConnectionsPerAddress = 256;          // open connections of one client address (IPv6: /64); 0: no cap
  std::vector<std::string> uncappedAddresses;  // peers not capped per address (reverse proxies)
  // GET /metrics: the host's and the module's metrics, answered only to these
  // peer addresses (others get 404); empty: no /metrics, the path goes to
  // the module as any other.
  std::vector<std::string> metricsAddresses;
  std::string metricsPrefix;  // namespace in front of every metric name ("app": app_http_...)
  // Route classes of the request metrics: the first path prefix that matches
  // names the class; other paths are "other".
  std::vector<std::pair<std::string, std::string>> routeClasses;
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
