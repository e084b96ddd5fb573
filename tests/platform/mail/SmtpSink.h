// A real SMTP server on loopback for the mail tests: Debian's aiosmtpd run by
// smtp_sink.py, plain or with implicit TLS under a certificate made here with
// openssl. Each received message is read back as parsed by Python's mail
// parser (envelope, decoded subject, addresses, HTML body).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace orva::test {

// A loopback port that was free a moment ago.
inline int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// A server that takes connections (the kernel completes them) and never says
// a word: the greeting never comes.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class SmtpSink {
 public:
  // Starts the sink; with `tls`, makes a certificate for 127.0.0.1 first
  // (certificate() is then the file a client must trust).
  explicit SmtpSink(bool tls = false) : port_(freePort()) {
    std::filesystem::create_directories(dir_.path() / "inbox");
    std::vector<std::string> args = {"/usr/bin/python3",
                                     std::string(ORVA_SOURCE_DIR) + "/tests/platform/mail/smtp_sink.py",
                                     "--port",
                                     std::to_string(port_),
                                     "--dir",
                                     (dir_.path() / "inbox").string()};
    if (tls) {
      cert_ = dir_.path() / "cert.pem";
      const auto key = dir_.path() / "key.pem";
      std::string out;
      const int rc = runCommand(
          "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
          "-addext subjectAltName=IP:127.0.0.1 -keyout " +
              key.string() + " -out " + cert_.string() + " 2>&1",
          &out);
      if (rc != 0) throw std::runtime_error("openssl: " + out);
      args.insert(args.end(), {"--tls", cert_.string(), key.string()});
    }
    const auto log = dir_.path() / "sink.log";
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    bool ended = false;
    const bool ready = eventually(
        [&] {
          if (readFile(log).find("listo") != std::string::npos) return true;
          ended = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
          return ended;
        },
        std::chrono::seconds(20));
    if (!ready || ended) {
      if (!ended) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
      pid_ = -1;
      throw std::runtime_error("the SMTP sink did not start: " + readFile(log));
    }
  }

  ~SmtpSink() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (eventually([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, std::chrono::seconds(3))) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  int port() const { return port_; }
  const std::filesystem::path& certificate() const { return cert_; }

  // The messages received so far, in order of arrival.
  std::vector<nlohmann::json> received() const {
    std::vector<nlohmann::json> out;
    for (int n = 1;; ++n) {
      const auto file = dir_.path() / "inbox" / (std::to_string(n) + ".json");
      if (!std::filesystem::exists(file)) return out;
      out.push_back(nlohmann::json::parse(readFile(file)));
    }
  }

  // The SMTP sessions that clients ended with QUIT so far.
  size_t quits() const {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "inbox"))
      if (entry.path().filename().string().rfind("quit-", 0) == 0) ++n;
    return n;
  }

  // Waits until `count` messages arrived (or `limit` passed); returns them.
  std::vector<nlohmann::json> waitFor(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(15)) const {
    std::vector<nlohmann::json> got;
    eventually(
        [&] {
          got = received();
          return got.size() >= count;
        },
        limit);
    return got;
  }

 private:
  TempDir dir_;
  int port_;
  pid_t pid_ = -1;
  std::filesystem::path cert_;
};

}  // namespace orva::test
