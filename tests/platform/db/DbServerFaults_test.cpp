// The SQL Server engine (FreeTDS) against servers that misbehave during the
// login: one that accepts and never answers, one that resets the connection
// in the middle of the login, and one that answers a byte at a time. Each
// attempt must end with a DbError within the login time-out (plus the
// driver's own slack), never hang the caller.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/Engine.h"
#include "tests/platform/db/DbFixture.h"
#include "tests/support/TestSupport.h"

namespace orva::db::test {
namespace {

using namespace std::chrono_literals;

// A TCP listener on 127.0.0.1 that misbehaves in one way with every client.
class FaultyServer {
 public:
  enum class Fault {
    Silent,         // accepts, reads, never writes
    ResetMidLogin,  // reads the client's first packet, then resets
    TrickleAnswer,  // answers one byte every 300 ms, never a whole packet
    // Speak just enough TDS to log a client in; then
    SilentAfterLogin,  // never answer a statement
    CountThenRows,     // answer every statement as a procedure without SET
                       // NOCOUNT ON does: a row count (3), then the rows 1
                       // and 2 of an int column N
  };

  explicit FaultyServer(Fault fault) : fault_(fault) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("listener");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FaultyServer() {
    stop_ = true;
    thread_.join();
    for (int c : clients_) ::close(c);
    ::close(fd_);
  }
  int port() const { return port_; }
  int accepted() const { return accepted_; }

 private:
  void serve() {
    auto lastTrickle = std::chrono::steady_clock::now();
    while (!stop_) {
      std::vector<pollfd> fds{{fd_, POLLIN, 0}};
      for (int c : clients_) fds.push_back({c, POLLIN, 0});
      ::poll(fds.data(), fds.size(), 50);
      if (fds[0].revents & POLLIN) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c >= 0) {
          clients_.push_back(c);
          ++accepted_;
        }
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        char buf[4096];
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) continue;
        if (fault_ == Fault::SilentAfterLogin || fault_ == Fault::CountThenRows) {
          std::string& inbox = inbox_[fds[i].fd];
          inbox.append(buf, static_cast<std::size_t>(n));
          answerMessages(fds[i].fd, inbox);
          continue;
        }
        if (fault_ == Fault::ResetMidLogin) {
          linger l{1, 0};  // close with RST instead of FIN
          ::setsockopt(fds[i].fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
          ::close(fds[i].fd);
          std::erase(clients_, fds[i].fd);
        }
      }
      if (fault_ == Fault::TrickleAnswer && std::chrono::steady_clock::now() - lastTrickle > 300ms) {
        lastTrickle = std::chrono::steady_clock::now();
        // A tabular-result packet header announcing more than ever comes.
        static const unsigned char kHeader[] = {0x04, 0x01, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00};
        for (int c : clients_) {
          std::size_t& sent = trickled_[c];
          if (::send(c, kHeader + sent % sizeof kHeader, 1, MSG_NOSIGNAL) == 1) ++sent;
        }
      }
    }
  }

  // A TDS packet: type, status "last packet", length, then the payload.
  static std::string packet(const std::string& payload) {
    std::string p = {'\x04',
                     '\x01',
                     static_cast<char>((payload.size() + 8) >> 8),
                     static_cast<char>((payload.size() + 8) & 0xFF),
                     0,
                     0,
                     1,
                     0};
    return p + payload;
  }
  static std::string le(std::uint64_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
  }
  static std::string ucs2(const std::string& ascii) {
    std::string out{static_cast<char>(ascii.size())};
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
  }
  static std::string done(int status, std::uint64_t count) {
    return "\xFD" + le(status, 2) + le(0xC1, 2) + le(count, 8);
  }

  // Answers each complete message of `inbox`: pre-login, login, statements.
  void answerMessages(int fd, std::string& inbox) {
    std::string message;
    while (inbox.size() >= 8) {
      std::size_t len = (static_cast<unsigned char>(inbox[2]) << 8) | static_cast<unsigned char>(inbox[3]);
      if (len < 8 || inbox.size() < len) return;
      const unsigned char type = static_cast<unsigned char>(inbox[0]);
      const bool last = inbox[1] & 1;
      message += inbox.substr(8, len - 8);
      inbox.erase(0, len);
      if (!last) continue;
      std::string answer;
      if (type == 0x12) {  // pre-login: version 14, no encryption
        answer = packet(std::string("\x00\x00\x0B\x00\x06\x01\x00\x11\x00\x01\xFF", 11) +
                        std::string("\x0E\x00\x00\x00\x00\x00\x02", 7));
      } else if (type == 0x10) {  // login: accepted
        std::string ack = std::string("\x01\x74\x00\x00\x04", 5) + ucs2("Falso") + std::string("\x0E\x00\x00\x00", 4);
        answer = packet("\xAD" + le(ack.size(), 2) + ack + done(0, 0));
      } else if (fault_ == Fault::CountThenRows) {
        std::string column = le(0, 4) + le(0x0008, 2) + "\x38" + ucs2("N");  // int, not null
        answer =
            packet(done(0x11, 3) + "\x81" + le(1, 2) + column + "\xD1" + le(1, 4) + "\xD1" + le(2, 4) + done(0x10, 2));
      }
      message.clear();
      if (!answer.empty()) ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
  }

  Fault fault_;
  std::map<int, std::string> inbox_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::vector<int> clients_;
  std::map<int, std::size_t> trickled_;
  std::thread thread_;
};

bool freeTdsInstalled() {
  // A refused port fails in the driver; a missing driver fails in the
  // driver manager with IM002.
  Connection c({"DriverID=MSSQL", "Engine=mssql", "Server=127.0.0.1,1", "Database=x", "LoginTimeout=1"});
  try {
    c.open();
  } catch (const DbError& e) {
    return e.sqlState() != "IM002";
  }
  return true;
}

TEST(DbServerFaults, MisbehavingServersFailTheLoginWithinItsTimeOut) {
  if (!freeTdsInstalled()) GTEST_SKIP() << "controlador FreeTDS no instalado";
  constexpr int kLoginTimeout = 2;
  struct Case {
    FaultyServer::Fault fault;
    const char* name;
  } cases[] = {
      {FaultyServer::Fault::Silent, "acepta y calla"},
      {FaultyServer::Fault::ResetMidLogin, "corta a media conexión"},
      {FaultyServer::Fault::TrickleAnswer, "responde byte a byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyServer server(c.fault);
    Connection conn({"DriverID=MSSQL", "Engine=mssql", "Server=127.0.0.1," + std::to_string(server.port()),
                     "Database=ORVAP_main", "User_Name=sa", "Password=x",
                     "LoginTimeout=" + std::to_string(kLoginTimeout)});
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(conn.open(), DbError);
    auto took = std::chrono::steady_clock::now() - start;
    // Without a fixed protocol version FreeTDS retried another one and then
    // waited in its disconnect for more than a minute and a half.
    EXPECT_LT(took, std::chrono::seconds(3 * kLoginTimeout + 5));
    EXPECT_GE(server.accepted(), 1);
    EXPECT_FALSE(conn.connected());
  }
}

// Fault: a login past its deadline went on on a detached thread, which the
// module's unload did not wait for (its code unmapped under the thread).
TEST(DbServerFaults, ALoginPastItsDeadlineIsWaitedForAtUnload) {
  if (!freeTdsInstalled()) GTEST_SKIP() << "controlador FreeTDS no instalado";
  waitForPendingLogins();  // none of earlier tests left
  {
    FaultyServer server(FaultyServer::Fault::TrickleAnswer);
    Connection conn({"DriverID=MSSQL", "Engine=mssql", "Server=127.0.0.1," + std::to_string(server.port()),
                     "Database=ORVAP_main", "User_Name=sa", "Password=x", "LoginTimeout=1"});
    EXPECT_THROW(conn.open(), DbError);
    // The caller has its error; the login itself still reads the trickle.
    EXPECT_EQ(pendingLogins(), 1u);
  }  // the server goes away: the driver gives the login up
  waitForPendingLogins();
  EXPECT_EQ(pendingLogins(), 0u);
}

TEST(DbServerFaults, AStatementTheServerNeverAnswersFailsAfterTheQueryTimeOut) {
  if (!freeTdsInstalled()) GTEST_SKIP() << "controlador FreeTDS no instalado";
  FaultyServer server(FaultyServer::Fault::SilentAfterLogin);
  Connection conn({"DriverID=MSSQL", "Engine=mssql", "Server=127.0.0.1," + std::to_string(server.port()),
                   "Database=ORVAP_main", "User_Name=sa", "Password=x", "LoginTimeout=2", "QueryTimeout=1"});
  conn.open();
  auto start = std::chrono::steady_clock::now();
  Query q(&conn);
  EXPECT_THROW(q.open("SELECT 1 AS N"), DbError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
}

TEST(DbServerFaults, RowCountsBeforeTheFirstRowsAreSkipped) {
  // Regression: only the first result was read, so a procedure without SET
  // NOCOUNT ON answered its row count and no rows.
  if (!freeTdsInstalled()) GTEST_SKIP() << "controlador FreeTDS no instalado";
  FaultyServer server(FaultyServer::Fault::CountThenRows);
  Connection conn({"DriverID=MSSQL", "Engine=mssql", "Server=127.0.0.1," + std::to_string(server.port()),
                   "Database=ORVAP_main", "User_Name=sa", "Password=x", "LoginTimeout=2", "QueryTimeout=5"});
  conn.open();
  Query q(&conn);
  q.open("EXEC TR_SinNocount");
  std::vector<std::int64_t> got;
  for (; !q.eof(); q.next()) got.push_back(q.field(0).asInt64());
  EXPECT_EQ(got, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(q.fieldByName("N").dataType(), FieldType::Integer);
}

TEST(DbServerFaults, ApiRequestOnADeadServerFailsInTimeWhileTheHostServesOthers) {
  if (!freeTdsInstalled()) GTEST_SKIP() << "controlador FreeTDS no instalado";
  FaultyServer server(FaultyServer::Fault::Silent);
  orva::test::TempDir tmp;
  const std::filesystem::path dir = tmp.path() / "modulo";
  std::string out;
  ASSERT_EQ(orva::test::runCommand(std::string(ORVA_HOST_BIN) + " --init-demo " + dir.string(), &out), 0) << out;
  // The installation on SQL Server, at a server that accepts and never answers.
  std::string ini;
  {
    std::ifstream in(dir / "orva.ini");
    ini.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string engine = "engine = sqlite\n";
  ASSERT_NE(ini.find(engine), std::string::npos);
  ini.replace(ini.find(engine), engine.size(), "engine = mssql\nlogin_timeout = 2\n");
  std::ofstream(dir / "orva.ini") << ini;
  std::ofstream(dir / "orva.cfg") << "[NOMBRE BD: ORVAP_main]\r\n[SERVIDOR SQL: 127.0.0.1," << server.port()
                                  << "]\r\n[USUARIO CNX: sa]\r\n[PASSWORD CNX: x]\r\n";
  orva::test::HostProcess host(dir);

  const auto start = std::chrono::steady_clock::now();
  orva::test::HttpReply waiting;
  std::thread request([&] {
    waiting = orva::test::HttpClient(host.port()).request("GET", "/api/clasificaciones", "", "X-API-Key: k\r\n");
  });
  // The request waits for the silent server's login...
  EXPECT_TRUE(orva::test::eventually([&] { return server.accepted() >= 1; }));
  // ...and meanwhile the host answers what needs no database.
  orva::test::HttpReply ping = orva::test::HttpClient(host.port()).request("GET", "/api/ping", "", "");
  EXPECT_EQ(ping.status, 200) << ping.body;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  request.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  EXPECT_EQ(waiting.status, 500) << waiting.body;
  EXPECT_NE(waiting.body.find("\"error\""), std::string::npos) << waiting.body;
}

}  // namespace
}  // namespace orva::db::test
