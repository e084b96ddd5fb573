// Raw bytes sent to the host as one connection's whole input: request line,
// headers, chunked bodies, trailers, pipelined requests. The host (with the
// test module) answers or closes; it never crashes, and it keeps serving.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/isapi/http/ExtensionModule.h"
#include "platform/isapi/http/HttpHost.h"

namespace {

unsigned short startHost() {
  // The test module's /hold page holds its worker until hold.open exists in
  // the working folder (up to 30 s); the fuzzer finds that path at once, and
  // a few such holds would make the run measure the test page, not the host.
  std::ofstream("hold.open").put('\n');
  // Never destroyed: the host runs on its own thread until the process ends.
  static auto* module = new orva::isapi::ExtensionModule(ORVA_TEST_MODULE_LIB);
  orva::isapi::HostOptions options;
  options.address = "127.0.0.1";
  options.port = 0;
  options.networkThreads = 1;
  options.workers = 2;
  options.maxHeaderBytes = 8 << 10;
  options.maxBodyBytes = 64 << 10;
  options.requestTimeoutSeconds = 1;
  static auto* host = new orva::isapi::HttpHost(options, *module);
  host->listen();
  std::thread([] { host->run(); }).detach();
  return host->port();
}

int connectTo(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // The fuzzer's own timer (SIGALRM, installed without SA_RESTART) may
  // interrupt a blocking call of this thread: an interrupted connect goes on
  // in the kernel, so wait for its outcome instead of taking it as a failure.
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (rc != 0 && errno == EINTR) {
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do ready = ::poll(&p, 1, 2000);
    while (ready < 0 && errno == EINTR);
    int error = ready < 0 ? errno : ETIMEDOUT;
    socklen_t length = sizeof error;
    if (ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    rc = error == 0 ? 0 : -1;
    errno = error;
  }
  if (rc != 0) {
    std::fprintf(stderr, "the host stopped serving: connect: %s\n", std::strerror(errno));
    std::abort();
  }
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const unsigned short port = startHost();
  const int fd = connectTo(port);
  for (std::size_t sent = 0; sent < size;) {
    const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the host closed early: fine
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  char buffer[16384];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0 || (n < 0 && errno == EINTR);) {
  }
  ::close(fd);
  return 0;
}
