// Helpers shared by the tests: temporary folders, a raw HTTP client on
// loopback, and an orva-host process started on a module folder.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "support/TestPaths.h"

namespace orva::test {

// A fresh folder under /tmp, removed with its content on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Checks `condition` every few milliseconds until it holds or `limit` has
// passed; true as soon as it holds. For what a test can observe but is not
// told of (a mark another process writes, a gauge of another process, a
// process that ends): the test waits only as long as the event takes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10));

void writeFile(const std::filesystem::path& file, const std::string& bytes);
std::string readFile(const std::filesystem::path& file);

// A deployment settings file with valid secrets and the given extra lines.
std::string deploymentIni(const std::string& extra = "");

struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  bool closed = false;    // the server closed the connection after this reply
  int chunks = 0;         // chunked replies: number of non-empty chunks
  bool complete = false;  // chunked replies: the terminating chunk arrived
};

// One TCP connection to 127.0.0.1:port speaking raw HTTP/1.1.
class HttpClient {
 public:
  explicit HttpClient(int port);
  // The same from another loopback address of this machine ("127.0.0.2"),
  // which the host sees as another client.
  HttpClient(int port, const std::string& sourceAddress);
  ~HttpClient();
  bool connected() const { return fd_ >= 0; }
  // The local port of this connection (0 when not connected).
  int localPort() const;
  // True when an answer (or the end of the connection) waits to be read;
  // never blocks.
  bool answerWaiting() const;
  void sendRaw(const std::string& bytes);
  // Reads one reply (Content-Length or close delimited). status 0 when the
  // connection ended before a reply. `toHead`: the reply to a HEAD request,
  // which ends with its head; body then holds what arrived after the head
  // before the server closed (nothing, from a correct server).
  HttpReply readReply(std::chrono::milliseconds timeout = std::chrono::seconds(10), bool toHead = false);
  // GET/POST/HEAD convenience on this connection (keep-alive).
  HttpReply request(const std::string& method, const std::string& target, const std::string& body = "",
                    const std::string& extraHeaders = "");

 private:
  int fd_ = -1;
  std::string pending_;
};

// Bytes the server at `serverPort` has written on its connection to the
// client at `clientPort` that the client has not taken yet (the send queue of
// the server's socket, as the kernel's table of loopback TCP sockets shows
// it); -1 when no such connection is listed.
long unsentToClient(int serverPort, int clientPort);

// orva-host started on a module folder; stopped with SIGTERM on destruction.
class HostProcess {
 public:
  // Starts `orva-host dir --listen 127.0.0.1:0` and waits for its address line.
  // A non-zero soft or hard limit of open files is set in the child first.
  explicit HostProcess(const std::filesystem::path& dir, unsigned long softFileLimit = 0,
                       unsigned long hardFileLimit = 0);
  ~HostProcess();
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // Sends SIGTERM and waits; returns the exit status (-1 if it had to be killed).
  int stop(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  std::string output() const;  // stdout and stderr so far

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::filesystem::path log_;
};

// Creates a demo module folder at `folder` linking the built module, quietly,
// and makes it the module folder of this process (module path and deployment
// settings), as the host would when serving it.
void useDemoModuleFolder(const std::filesystem::path& folder);

// Runs SQL on a SQLite database file; fails the current test on an error.
void execSqlite(const std::filesystem::path& database, const std::string& sql);

// Runs a command line, returning exit status and captured output.
int runCommand(const std::string& command, std::string* output = nullptr);

}  // namespace orva::test
