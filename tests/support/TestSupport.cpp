/*
 * Helpers for tests that run the host as a child process and talk to it over loopback HTTP:
 * self-removing temporary folders, a polling wait, whole-file reads and writes, a raw HTTP/1.1
 * client, a reader of the kernel's IPv4 TCP table, and setup of a demo module folder and SQLite
 * database. HostProcess forks the host, learns its port from the log the child writes, and stops
 * it with SIGTERM, then SIGKILL. HttpClient keeps any bytes read past one reply in pending_, so
 * the next readReply starts from them.
 */
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "demo/DemoFolder.h"
#include "platform/base/ModuleFolder.h"
#include "platform/config/DeploymentSettings.h"

namespace orva::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  // create_directory returns false when the name already exists, so a clash simply tries another
  // random name; after 100 clashes the constructor throws.
  for (int i = 0; i < 100; ++i) {
    fs::path p = fs::temp_directory_path() / ("orva-test-" + std::to_string(rd()));
    if (fs::create_directory(p)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner permissions are added first so that folders a test made unreadable or unwritable can
  // still be emptied; the error_code overloads keep the destructor from throwing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

// The condition is checked before the deadline, so one that is already true succeeds even with a
// zero limit; otherwise it is polled every 2 ms.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void writeFile(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string deploymentIni(const std::string& extra) {
  // Text in extra is appended after the [passwords] section, so keys without a new section heading
  // land in that section.
  return "[settings_file]\nkey = TestKeyText-0123456789abc\niv = 00112233445566778899AABBCCDDEEFF\n"
         "[passwords]\nscramble_key = 1234\n" +
         extra;
}

HttpClient::HttpClient(int port) : HttpClient(port, std::string()) {}

HttpClient::HttpClient(int port, const std::string& sourceAddress) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // If the source address fails to parse or bind, or the connect fails, fd_ is -1; sends then do
  // nothing and reads return an empty reply.
  if (!sourceAddress.empty()) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    if (::inet_pton(AF_INET, sourceAddress.c_str(), &source.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

int HttpClient::localPort() const {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  // Returns 0 when there is no socket or getsockname fails.
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0) return 0;
  return ntohs(a.sin_port);
}

bool HttpClient::answerWaiting() const {
  // Bytes already buffered from an earlier read count as a waiting answer without touching the
  // socket; the poll uses a zero timeout, so it never blocks.
  if (!pending_.empty()) return true;
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// Returns the tx_queue count of the row whose local port is serverPort and remote port is
// clientPort, or -1 when no row matches.
long unsentToClient(int serverPort, int clientPort) {
  // Lines of /proc/net/tcp: "sl local_address rem_address st tx_queue:rx_queue
  // ...", addresses as hexadecimal "IP:PORT".
  std::istringstream table(readFile("/proc/net/tcp"));
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    if (!(fields >> slot >> local >> remote >> state >> queues)) continue;
    auto port = [](const std::string& address) {
      // Ports are hexadecimal after the colon: "0100007F:1F90" gives 0x1F90 = 8080.
      return std::stoi(address.substr(address.find(':') + 1), nullptr, 16);
    };
    if (port(local) == serverPort && port(remote) == clientPort)
      return std::stol(queues.substr(0, queues.find(':')), nullptr, 16);
  }
  return -1;
}

HttpClient::~HttpClient() {
  if (fd_ >= 0) ::close(fd_);
}

void HttpClient::sendRaw(const std::string& bytes) {
  size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the test process; a failed send stops silently.
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
}

HttpReply HttpClient::readReply(std::chrono::milliseconds timeout, bool toHead) {
  HttpReply reply;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Each fill waits only for the time left before the shared deadline; a zero read or an error
  // marks the reply closed.
  auto fill = [&]() -> bool {
    if (fd_ < 0) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      reply.closed = true;
      return false;
    }
    pending_.append(buf, static_cast<size_t>(n));
    return true;
  };
  size_t headerEnd;
  while ((headerEnd = pending_.find("\r\n\r\n")) == std::string::npos)
    if (!fill()) return reply;
  std::istringstream head(pending_.substr(0, headerEnd));
  std::string line;
  std::getline(head, line);
  // In "HTTP/1.1 200 OK" the code starts at offset 9; a status line of 12 characters or fewer
  // leaves the status at its default.
  if (line.size() > 12) reply.status = std::atoi(line.c_str() + 9);
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    // Names are lowercased so lookups use lowercase keys; a repeated header keeps only its last
    // value.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    reply.headers[name] = value;
  }
  pending_.erase(0, headerEnd + 4);
  // A HEAD reply carries no body even with Content-Length, so only a closing connection is
  // drained.
  if (toHead) {
    if (reply.headers["connection"] == "close") {
      while (fill()) {
      }
      reply.body.swap(pending_);
    }
  } else if (reply.headers["transfer-encoding"] == "chunked") {
    // Chunk by chunk until the zero-size one; a connection that ends first
    // leaves the reply without its terminator (reply.complete false).
    for (;;) {
      size_t lineEnd;
      while ((lineEnd = pending_.find("\r\n")) == std::string::npos)
        if (!fill()) return reply;
      size_t size = std::stoul(pending_.substr(0, lineEnd), nullptr, 16);
      // A chunk needs its size line, CRLF, data and CRLF: "5\r\nhello\r\n" has lineEnd 1 and needs
      // 1+2+5+2 = 10 bytes.
      while (pending_.size() < lineEnd + 2 + size + 2)
        if (!fill()) return reply;
      reply.body.append(pending_, lineEnd + 2, size);
      reply.chunks += size ? 1 : 0;
      pending_.erase(0, lineEnd + 2 + size + 2);
      if (size == 0) break;
    }
    reply.complete = true;
  } else if (reply.headers.count("content-length")) {
    size_t length = std::stoul(reply.headers["content-length"]);
    // If the connection ends early, the body holds fewer bytes than Content-Length says.
    while (pending_.size() < length)
      if (!fill()) break;
    reply.body = pending_.substr(0, length);
    pending_.erase(0, std::min(length, pending_.size()));
  } else {
    while (fill()) {
    }
    reply.body.swap(pending_);
  }
  if (reply.headers["connection"] == "close") {
    // Confirm the server really closes.
    while (fill()) {
    }
  }
  return reply;
}

HttpReply HttpClient::request(const std::string& method, const std::string& target, const std::string& body,
                              const std::string& extraHeaders) {
  std::string req = method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n" + extraHeaders;
  // Any non-empty body gets a length, and so does every POST, so an empty POST sends
  // "Content-Length: 0".
  if (!body.empty() || method == "POST") req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n" + body;
  sendRaw(req);
  return readReply(std::chrono::seconds(10), method == "HEAD");
}

HostProcess::HostProcess(const fs::path& dir, unsigned long softFileLimit, unsigned long hardFileLimit) {
  log_ = dir / "host-output.log";
  pid_ = ::fork();
  if (pid_ == 0) {
    // A zero limit leaves that limit unchanged; the soft limit is clamped to the hard one so
    // setrlimit accepts it.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (hardFileLimit) files.rlim_max = hardFileLimit;
    if (softFileLimit) files.rlim_cur = softFileLimit;
    files.rlim_cur = std::min(files.rlim_cur, files.rlim_max);
    if (softFileLimit || hardFileLimit) ::setrlimit(RLIMIT_NOFILE, &files);
    // The child's stdout and stderr go to the log that the parent reads; if exec fails, the child
    // exits with 127.
    int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::execl(ORVA_HOST_BIN, ORVA_HOST_BIN, dir.c_str(), "--listen", "127.0.0.1:0", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  bool ended = false;
  const bool started = eventually(
      [&] {
        const std::string out = readFile(log_);
        const auto at = out.find("http://127.0.0.1:");
        if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
          port_ = std::atoi(out.c_str() + at + 17);
          return true;
        }
        int status = 0;
        // A child that has already been reaped gets pid_ = -1, so the destructor does not signal a
        // reused process ID.
        ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
        return ended;
      },
      std::chrono::seconds(20));
  if (ended) {
    pid_ = -1;
    throw std::runtime_error("orva-host ended at start: " + readFile(log_));
  }
  if (!started) throw std::runtime_error("orva-host did not print its address: " + readFile(log_));
}

// Returns the exit code if the host exits within the timeout, otherwise kills it and returns -1;
// later calls return -1 at once.
int HostProcess::stop(std::chrono::milliseconds timeout) {
  if (pid_ < 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  if (eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout)) {
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return -1;
}

HostProcess::~HostProcess() {
  stop();
}

std::string HostProcess::output() const {
  return readFile(log_);
}

void useDemoModuleFolder(const fs::path& folder) {
  demo::DemoOptions o;
  o.folder = folder;
  o.moduleLibrary = ORVA_MODULE_LIB;
  // Progress goes to a discarded stream. The folder is created before the module path and the
  // process-wide settings are pointed at its files.
  std::ostringstream quiet;
  o.progress = &quiet;
  demo::createDemoFolder(o);
  base::setModulePath(folder / "orva.so");
  config::DeploymentSettings::setCurrent(config::DeploymentSettings::load(folder / "orva.ini"));
}

void execSqlite(const fs::path& database, const std::string& sql) {
  sqlite3* db = nullptr;
  // ASSERT_ in a void function returns from it; the database is closed before the second
  // assertion, so a failure does not leak the handle.
  ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  std::string message = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message << "\n" << sql;
}

int runCommand(const std::string& command, std::string* output) {
  // stderr is merged into the captured output; the result is -1 when popen fails or the command
  // does not exit normally.
  std::string full = command + " 2>&1";
  FILE* pipe = ::popen(full.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
  int status = ::pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace orva::test
