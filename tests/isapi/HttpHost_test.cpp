// orva-host end to end: a real process on loopback, a raw HTTP client, and a
// test module that echoes requests and answers slowly on demand.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;

// Waits until the test module has marked `file` of `folder` `n` times (it
// marks each start of a held request, each parking); false after 10 s.
bool waitForMarks(const fs::path& folder, const std::string& file, long n) {
  return eventually([&] {
    std::string marks = readFile(folder / file);
    return std::count(marks.begin(), marks.end(), '\n') >= n;
  });
}

// Waits until a scrape of the host's metrics holds `line`; false after 10 s.
bool waitForMetric(int port, const std::string& line) {
  return eventually(
      [&] { return HttpClient(port).request("GET", "/metrics").body.find("\n" + line + "\n") != std::string::npos; });
}

// Lets every request held by the test module ("/hold") go on.
void openHeld(const fs::path& folder) {
  writeFile(folder / "hold.open", "");
}

class IsapiHost : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir.path() / "orva.ini",
              deploymentIni("[host]\nthreads = 1\nworkers = 2\nqueue = 1\nrequest_timeout = 2\nmax_body_mb = 1\n"
                            "max_header_kb = 8\n[metrics]\nallow = 127.0.0.1\n"));
    fs::create_symlink(ORVA_TEST_MODULE_LIB, dir.path() / "orva.so");
    host = std::make_unique<HostProcess>(dir.path());
  }
  // Holds both workers and fills the queue of one with requests to /hold;
  // openHeld() lets them finish.
  void fillPool(std::vector<std::unique_ptr<HttpClient>>& busy) {
    for (int i = 0; i < 3; ++i) {
      busy.push_back(std::make_unique<HttpClient>(host->port()));
      busy.back()->sendRaw("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    ASSERT_TRUE(waitForMarks(dir.path(), "hold.started", 2));
    ASSERT_TRUE(waitForMetric(host->port(), "orva_http_requests_queued 1"));
  }
  TempDir dir;
  std::unique_ptr<HostProcess> host;
};

TEST_F(IsapiHost, PassesDecodedPathRawQueryHeadersAndBodyWithKeepAlive) {
  HttpClient c(host->port());
  HttpReply r = c.request("GET", "/a%20b/%C3%B1?x=1%202&y", "", "X-API-Key: k1\r\n");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["content-type"], "text/plain; charset=utf-8");
  EXPECT_EQ(r.headers["x-test"], "1");
  EXPECT_NE(r.body.find("path=/a b/\xC3\xB1\n"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("query=x=1%202&y\n"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("header:X-API-Key=k1\n"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("remote=127.0.0.1\n"), std::string::npos) << r.body;
  // Same connection, second request.
  r = c.request("POST", "/form", "a=1&b=2", "Content-Type: application/x-www-form-urlencoded\r\n");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("method=POST\n"), std::string::npos);
  EXPECT_NE(r.body.find("body=a=1&b=2\n"), std::string::npos);
  EXPECT_FALSE(r.closed);
  // An answer larger than the socket takes at once arrives whole, and the
  // connection goes on.
  c.sendRaw("GET /big?n=30000000 HTTP/1.1\r\nHost: x\r\n\r\n");
  // Not reading until the connection is full: over a megabyte waits in the
  // host's socket, more than one loopback window holds in flight.
  EXPECT_TRUE(eventually([&] { return unsentToClient(host->port(), c.localPort()) > (1 << 20); }));
  r = c.readReply();
  EXPECT_EQ(r.status, 200);
  ASSERT_EQ(r.body.size(), 30000000u);
  EXPECT_EQ(r.body.substr(29999990), "0123456789");
  EXPECT_EQ(c.request("GET", "/after").status, 200);
}

TEST_F(IsapiHost, MalformedAndOversizedRequestsGetCleanErrorsAndHostKeepsServing) {
  struct Case {
    std::string raw;
    int status;
  } cases[] = {
      {"BASURA\r\n\r\n", 400},
      {"GET /a%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"GET /a%00b HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"GET /" + std::string(10000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 431},
      {"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'b') + "\r\n\r\n", 431},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 2000000\r\n\r\n" + std::string(1000, 'c'), 413},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    HttpClient client(host->port());
    client.sendRaw(c.raw);
    HttpReply r = client.readReply();
    EXPECT_EQ(r.status, c.status) << c.raw.substr(0, 60);
    EXPECT_FALSE(r.body.empty()) << c.raw.substr(0, 60);
    EXPECT_EQ(r.headers["connection"], "close") << c.raw.substr(0, 60);
  }
  HttpClient after(host->port());
  EXPECT_EQ(after.request("GET", "/ok").status, 200);
  EXPECT_EQ(after.request("GET", "/fail").status, 500);  // the module reports an error
  EXPECT_EQ(after.request("GET", "/ok").status, 200);
}

// Requests whose framing a proxy in front could read differently: each is
// refused and the connection closed, so that what follows is never taken as
// the next request.
TEST_F(IsapiHost, AmbiguousFramingIsRefusedAndTheConnectionClosed) {
  const std::string next = "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
  struct Case {
    std::string raw;
    int status;
  } cases[] = {
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n" + next, 501},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n" + next, 501},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n" + next, 501},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + next,
       400},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + next, 400},
      {"POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + next, 400},
      {"GET / HTTP/1.1\r\n\r\n" + next, 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n" + next, 400},
  };
  for (const auto& c : cases) {
    HttpClient client(host->port());
    client.sendRaw(c.raw);
    HttpReply r = client.readReply();
    EXPECT_EQ(r.status, c.status) << c.raw.substr(0, 70);
    EXPECT_EQ(r.headers["connection"], "close") << c.raw.substr(0, 70);
    EXPECT_EQ(r.body.find("smuggled"), std::string::npos);
    r = client.readReply(std::chrono::milliseconds(500));
    EXPECT_EQ(r.status, 0) << "a second answer: " << r.body;
  }
  // Accepted forms: a plain chunked body, and a target in absolute form.
  HttpClient c(host->port());
  c.sendRaw("POST /chunks HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
  HttpReply r = c.readReply();
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("body=abc\n"), std::string::npos) << r.body;
  struct Target {
    std::string target, path, query;
  } targets[] = {
      {"http://localhost/api/ping", "/api/ping", ""},
      {"HTTPS://localhost:8443/a%20b?x=1", "/a b", "x=1"},
      {"http://localhost", "/", ""},
      {"http://localhost?y=2", "/", "y=2"},
  };
  for (const auto& t : targets) {
    r = c.request("GET", t.target);
    EXPECT_EQ(r.status, 200) << t.target;
    EXPECT_NE(r.body.find("path=" + t.path + "\nquery=" + t.query + "\n"), std::string::npos) << r.body;
  }
  EXPECT_FALSE(r.closed);
}

// The trailer of a chunked body counts against the header limit (8 KiB here)
// and never reaches the module as headers.
TEST_F(IsapiHost, ChunkedTrailersAreBoundedAndNotHandedOnAsHeaders) {
  auto chunked = [](const std::string& trailer) {
    return "POST /t HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n" + trailer + "\r\n";
  };
  auto fields = [](int count, int size) {
    std::string t;
    for (int i = 0; i < count; ++i) t += "X-T" + std::to_string(i) + ": " + std::string(size, 'v') + "\r\n";
    return t;
  };
  HttpClient c(host->port());
  c.sendRaw(chunked("X-Api-Key: from-trailer\r\n"));
  HttpReply r = c.readReply();
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("body=hi\n"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find("from-trailer"), std::string::npos) << r.body;
  EXPECT_FALSE(r.closed);

  for (auto trailer : {fields(100, 80), fields(4000, 100)}) {  // 9 KB: over the limit; 400 KB: over the buffer
    HttpClient big(host->port());
    big.sendRaw(chunked(trailer));
    r = big.readReply();
    EXPECT_EQ(r.status, 431) << trailer.size();
    EXPECT_TRUE(r.closed);
  }
  EXPECT_EQ(HttpClient(host->port()).request("GET", "/ok").status, 200);
}

// A public file's answer is repeated by the host without calling the module
// while the file stays the same; any change goes to the module again.
TEST_F(IsapiHost, PublicFileAnswersAreRepeatedOnlyWhileTheFileIsUnchanged) {
  auto file = dir.path() / "pub.txt";
  auto calls = [&] {
    std::string marks = readFile(dir.path() / "file.calls");
    return std::count(marks.begin(), marks.end(), '\n');
  };
  // The host repeats only the answer of a file whose change time lies further
  // back than its clock's tick when the request starts, and the kernel sets
  // that time (no test can move it back): time has to pass after each change.
  auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
  writeFile(file, "uno");
  settle();
  HttpClient c(host->port());
  for (std::string target : {"/file/pub.txt", "/file/pub.txt?v=2", "/file/pub.txt"}) {
    HttpReply r = c.request("GET", target);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "uno");
    EXPECT_EQ(r.headers["content-type"], "text/plain; charset=utf-8");
    EXPECT_EQ(r.headers["x-test"], "1");
    EXPECT_EQ(r.headers["server"], "orva-host");
    EXPECT_FALSE(r.closed);
  }
  EXPECT_EQ(calls(), 1);
  HttpClient old(host->port());
  old.sendRaw("GET /file/pub.txt HTTP/1.0\r\n\r\n");
  HttpReply r = old.readReply();
  EXPECT_EQ(r.body, "uno");
  EXPECT_TRUE(old.readReply(std::chrono::seconds(1)).closed);  // HTTP/1.0: closed after the answer
  EXPECT_EQ(calls(), 1);

  struct Change {
    std::function<void()> apply;
    int status;
    std::string body;
  } changes[] = {
      {[&] { writeFile(file, "dos, más largo"); }, 200, "dos, más largo"},
      {[&] { writeFile(file, "tres, más larg"); }, 200, "tres, más larg"},  // same size
      {[&] { fs::remove(file); }, 404, ""},
  };
  long expectedCalls = 1;
  for (const auto& change : changes) {
    change.apply();
    settle();
    r = c.request("GET", "/file/pub.txt");
    EXPECT_EQ(r.status, change.status);
    EXPECT_EQ(r.body, change.body);
    EXPECT_EQ(calls(), ++expectedCalls);
  }
}

TEST_F(IsapiHost, SlowAndIdleClientsAreCutAfterTheTimeout) {
  HttpClient slow(host->port());
  slow.sendRaw("GET / HTTP/1.1\r\nHost: x\r\n");  // never finishes its headers
  auto start = std::chrono::steady_clock::now();
  HttpReply r = slow.readReply(std::chrono::seconds(6));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.closed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  HttpClient idle(host->port());
  EXPECT_EQ(idle.request("GET", "/").status, 200);
  r = idle.readReply(std::chrono::seconds(6));  // nothing sent: the host closes
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.closed);
}

// One network thread and two workers: a slow request occupies a worker, and
// a request on another connection is answered while it runs.
TEST_F(IsapiHost, SlowRequestDoesNotDelayOtherConnections) {
  HttpClient slow(host->port());
  slow.sendRaw("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(waitForMarks(dir.path(), "hold.started", 1));
  HttpClient quick(host->port());
  HttpReply r = quick.request("GET", "/ok");
  EXPECT_EQ(r.status, 200);
  r = slow.readReply(std::chrono::milliseconds(1));
  EXPECT_EQ(r.status, 0) << "the held request was answered";
  EXPECT_FALSE(r.closed);
  openHeld(dir.path());
  r = slow.readReply();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "lento listo");
}

// More held requests than cores: the workers beyond the cores are woken for
// the ones that wait (each held request marks its start, and all of them
// start while none can finish), and a trivial request still answers while
// all of them run. The pool's own tests cover the idle pool's wake-up.
TEST(IsapiHostPool, WorkersBeyondTheCoresTakeWaitingRequests) {
  int cores = std::max(1u, std::thread::hardware_concurrency());
  TempDir dir;
  writeFile(dir.path() / "orva.ini",
            deploymentIni("[host]\nthreads = 1\nworkers = " + std::to_string(cores + 2) + "\nqueue = 4\n"));
  fs::create_symlink(ORVA_TEST_MODULE_LIB, dir.path() / "orva.so");
  HostProcess host(dir.path());
  std::vector<std::unique_ptr<HttpClient>> held;
  for (int i = 0; i < cores + 1; ++i) {
    held.push_back(std::make_unique<HttpClient>(host.port()));
    held.back()->sendRaw("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  ASSERT_TRUE(waitForMarks(dir.path(), "hold.started", cores + 1)) << "the held requests did not run side by side";
  HttpClient quick(host.port());
  EXPECT_EQ(quick.request("GET", "/ok").status, 200);
  openHeld(dir.path());
  for (auto& c : held) EXPECT_EQ(c->readReply().status, 200);
}

// Two workers and a queue of one: the fourth request at once gets 503 with
// Retry-After on a connection that stays usable (the time-out is 2 s).
TEST_F(IsapiHost, FullPoolAnswers503WithRetryAfter) {
  std::vector<std::unique_ptr<HttpClient>> busy;
  ASSERT_NO_FATAL_FAILURE(fillPool(busy));
  HttpClient extra(host->port());
  HttpReply r = extra.request("GET", "/ok");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.headers["retry-after"], "1");
  EXPECT_FALSE(r.closed);
  openHeld(dir.path());
  for (auto& c : busy) EXPECT_EQ(c->readReply().status, 200);
  EXPECT_EQ(extra.request("GET", "/ok").status, 200);
}

// A path the module names as quick is answered on the network thread, so
// that its GET and HEAD answers need no worker: with both workers held and the
// queue full they are still answered, while other methods wait for a worker.
TEST_F(IsapiHost, QuickPathsAreAnsweredWithoutAWorker) {
  std::vector<std::unique_ptr<HttpClient>> busy;
  ASSERT_NO_FATAL_FAILURE(fillPool(busy));
  HttpClient c(host->port());
  HttpReply r = c.request("GET", "/quick?x=1");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "en el hilo de red");
  EXPECT_EQ(r.headers["x-test"], "1");
  r = c.request("HEAD", "/quick");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["content-length"], "17");
  EXPECT_EQ(c.request("POST", "/quick").status, 503);
  openHeld(dir.path());
  for (auto& b : busy) EXPECT_EQ(b->readReply().status, 200);
  EXPECT_EQ(c.request("POST", "/quick").body, "en un trabajador");
  EXPECT_TRUE(waitForMetric(host->port(), "orva_http_requests_in_progress 1"))  // the scrape itself
      << "a quick answer left the request count behind";
}

// A quick path's answer the module finishes on a thread of its own
// (complete) holds no worker either, whether the module finishes it after the
// call has returned or before; the connection then goes on serving, a failure
// is a 500, and shutdown waits for an answer still being finished.
TEST_F(IsapiHost, QuickAnswersFinishedByTheModuleLaterNeedNoWorker) {
  std::vector<std::unique_ptr<HttpClient>> busy;
  ASSERT_NO_FATAL_FAILURE(fillPool(busy));
  HttpClient c(host->port());
  for (const char* query : {"wait=50", "now", "wait=0", "now"}) {
    SCOPED_TRACE(query);
    HttpReply r = c.request("GET", std::string("/later?") + query);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "terminado aparte");
    EXPECT_EQ(r.headers["x-test"], "1");
    EXPECT_FALSE(r.closed);
  }
  HttpReply r = c.request("HEAD", "/later?wait=10");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["content-length"], "16");
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(c.request("GET", "/later?fail").status, 500);
  EXPECT_EQ(c.request("GET", "/later?now").status, 200);  // the same connection still serves
  openHeld(dir.path());
  for (auto& b : busy) EXPECT_EQ(b->readReply().status, 200);
  EXPECT_EQ(c.request("POST", "/later").body, "en un trabajador");
  EXPECT_TRUE(waitForMetric(host->port(), "orva_http_requests_in_progress 1"))  // the scrape itself
      << "an answer finished later left the request count behind";

  c.sendRaw("GET /later?wait=500 HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(waitForMarks(dir.path(), "later.calls", 8));
  auto stopped = std::async(std::launch::async, [&] { return host->stop(); });
  r = c.readReply();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "terminado aparte");
  EXPECT_EQ(stopped.get(), 0);
  EXPECT_EQ(readFile(dir.path() / "terminate.calls"), "x\n");
}

// Fault: the host's own error answers (400, 500, 503) to HEAD carried a body,
// which the client then read as the start of the next answer. Each case is
// sent as HEAD; an answer that keeps the connection open is followed by a GET
// on it, which must read as its own answer.
TEST_F(IsapiHost, HostAnswersToHeadCarryNoBody) {
  struct Case {
    std::string raw;
    int status;
  } cases[] = {
      {"HEAD /fail HTTP/1.1\r\nHost: x\r\n\r\n", 500},
      {"HEAD /metrics HTTP/1.1\r\nHost: x\r\n\r\n", 200},
      {"HEAD /a%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"HEAD / HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", 400},
      {"HEAD / HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400},
  };
  auto check = [&](HttpClient& client, const std::string& raw, int status) {
    client.sendRaw(raw);
    HttpReply r = client.readReply(std::chrono::seconds(10), true);
    EXPECT_EQ(r.status, status);
    EXPECT_NE(r.headers["content-length"], "0");
    EXPECT_EQ(r.body, "");
    if (r.headers["connection"] == "close") return;
    r = client.request("GET", "/next");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.rfind("method=GET\n", 0), 0u) << r.body;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw.substr(0, 40));
    HttpClient client(host->port());
    check(client, c.raw, c.status);
  }
  SCOPED_TRACE("every worker busy");
  std::vector<std::unique_ptr<HttpClient>> busy;
  ASSERT_NO_FATAL_FAILURE(fillPool(busy));
  HttpClient client(host->port());
  client.sendRaw("HEAD /ok HTTP/1.1\r\nHost: x\r\n\r\n");
  HttpReply r = client.readReply(std::chrono::seconds(10), true);
  EXPECT_EQ(r.status, 503);
  openHeld(dir.path());
  for (auto& b : busy) EXPECT_EQ(b->readReply().status, 200);
  r = client.request("GET", "/next");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.rfind("method=GET\n", 0), 0u) << r.body;
}

// Requests the module parks (their session is busy) hold no worker: with
// two workers and a queue of one, ten parked requests leave room for others,
// and each parked one is answered on its connection once the module resumes
// it, which then goes on serving.
TEST_F(IsapiHost, ParkedRequestsHoldNoWorkerAndAreAnsweredWhenResumed) {
  std::vector<std::unique_ptr<HttpClient>> parked;
  for (int i = 0; i < 10; ++i) {  // one at a time: a burst would meet the pool's own bound
    parked.push_back(std::make_unique<HttpClient>(host->port()));
    parked.back()->sendRaw("GET /park HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(waitForMarks(dir.path(), "park.calls", i + 1));
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(HttpClient(host->port()).request("GET", "/ok").status, 200);
  EXPECT_EQ(parked.front()->readReply(std::chrono::milliseconds(1)).status, 0) << "answered while parked";
  int released = 0;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       released < 10 && std::chrono::steady_clock::now() < until;)
    released += std::atoi(HttpClient(host->port()).request("GET", "/release").body.c_str());
  EXPECT_EQ(released, 10);
  for (auto& c : parked) {
    HttpReply r = c->readReply();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "reanudado");
    EXPECT_FALSE(r.closed);
  }
  EXPECT_EQ(parked.front()->request("GET", "/ok").status, 200);
}

TEST_F(IsapiHost, StreamedAnswersArriveWholeOrVisiblyCut) {
  auto expected = [](int pieces, std::size_t size = 40000) {
    std::string body;
    for (int i = 0; i < pieces; ++i)
      body += std::to_string(i) + ":" + std::string(size - 2 - std::to_string(i).size(), 'x') + "\n";
    return body;
  };
  HttpClient c(host->port());
  HttpReply r = c.request("GET", "/stream?n=5");
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.headers["x-test"], "1");
  EXPECT_EQ(r.headers["content-type"], "text/plain; charset=utf-8");
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.chunks, 5);
  EXPECT_EQ(r.body, expected(5));
  EXPECT_EQ(c.request("GET", "/ok").status, 200);  // same connection goes on
  // Pieces larger than the socket takes at once go out whole, in order.
  r = c.request("GET", "/stream?n=3&size=9000001");
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.chunks, 3);
  EXPECT_TRUE(r.body == expected(3, 9000001)) << r.body.size() << " bytes";

  HttpClient old(host->port());  // HTTP/1.0 has no chunks: the body ends with the connection
  old.sendRaw("GET /stream?n=3 HTTP/1.0\r\n\r\n");
  r = old.readReply();
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.body, expected(3));
  EXPECT_TRUE(r.closed);

  HttpClient cut(host->port());  // the module fails after the first piece
  r = cut.request("GET", "/stream-fail?n=3");
  EXPECT_EQ(r.status, 201);
  EXPECT_FALSE(r.complete);
  EXPECT_TRUE(r.closed);
  EXPECT_EQ(HttpClient(host->port()).request("GET", "/ok").status, 200);
}

TEST_F(IsapiHost, ShutdownLetsRunningRequestFinishThenTerminatesModuleOnce) {
  HttpClient c(host->port());
  HttpClient other(host->port());
  EXPECT_EQ(other.request("GET", "/ok").status, 200);
  c.sendRaw("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(waitForMarks(dir.path(), "hold.started", 1));
  auto stopped = std::async(std::launch::async, [&] { return host->stop(); });
  // Draining starts with the listening socket closed: new connections are
  // refused from then on.
  EXPECT_TRUE(eventually([&] { return !HttpClient(host->port()).connected(); }));
  // A new request on an open connection while the host drains.
  HttpReply late = other.request("GET", "/ok");
  EXPECT_EQ(late.status, 503);
  EXPECT_EQ(late.headers["retry-after"], "1");
  EXPECT_TRUE(late.closed);
  openHeld(dir.path());
  HttpReply r = c.readReply();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "lento listo");
  EXPECT_EQ(stopped.get(), 0);
  EXPECT_EQ(readFile(dir.path() / "version.calls"), "x\n");
  EXPECT_EQ(readFile(dir.path() / "terminate.calls"), "x\n");
}

double cpuSeconds(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream in(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// More clients than the host may hold, by its connection cap or by a file
// limit it cannot raise: the host neither spins nor stops serving. The
// connections beyond the limit wait and are served once others close.
TEST(IsapiHostLimits, ConnectionPressureNeitherSpinsNorStopsTheHost) {
  struct Case {
    const char* name;
    std::string settings;
    unsigned long fileLimit;
  } cases[] = {
      {"connection cap", "max_connections = 8\n", 0},
      {"file descriptors", "", 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef ORVA_SANITIZED
    // The sanitizers' runtime opens a pipe to check that memory is readable;
    // in a host out of file descriptors that check fails and reports an
    // error in correct code (an "invalid vptr" of a static object).
    if (c.fileLimit) continue;
#endif
    TempDir dir;
    // Three network threads: the connections are spread over their loops,
    // and the caps hold over all of them.
    writeFile(dir.path() / "orva.ini", deploymentIni("[host]\nthreads = 3\nworkers = 2\n" + c.settings));
    fs::create_symlink(ORVA_TEST_MODULE_LIB, dir.path() / "orva.so");
    HostProcess host(dir.path(), c.fileLimit, c.fileLimit);
    std::vector<std::unique_ptr<HttpClient>> clients;
    for (int i = 0; i < 100; ++i) clients.push_back(std::make_unique<HttpClient>(host.port()));
    HttpClient& waiting = *clients.back();
    ASSERT_TRUE(waiting.connected());
    waiting.sendRaw("GET /waited HTTP/1.1\r\nHost: x\r\n\r\n");
    // Spinning shows only over time: the host's CPU time across one second,
    // once it has had a moment to take the connections it can. Nothing it
    // sends tells that it has stopped taking them.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double before = cpuSeconds(host.pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(cpuSeconds(host.pid()) - before, 0.25) << "the host spins while it cannot accept";
    EXPECT_EQ(waiting.readReply(std::chrono::milliseconds(1)).status, 0);

    clients.erase(clients.begin(), clients.end() - 1);  // the pressure ends
    HttpReply r = waiting.readReply(std::chrono::seconds(3));
    EXPECT_EQ(r.status, 200) << host.output();
    EXPECT_NE(r.body.find("path=/waited"), std::string::npos);
    EXPECT_EQ(HttpClient(host.port()).request("GET", "/ok").status, 200);
  }
}

// Fault: 10,050 connections from two addresses that never sent a byte held
// every place of max_connections, renewed each minute; other clients timed
// out. A connection must now send its request head within the head
// time-out (a connection idle after an answer keeps the request time-out),
// and one address holds only so many connections while others connect.
TEST(IsapiHostLimits, SilentConnectionsAreCutAndEachAddressIsCapped) {
  TempDir dir;
  writeFile(dir.path() / "orva.ini",
            deploymentIni("[host]\nthreads = 3\nworkers = 2\nrequest_timeout = 30\nhead_timeout = 1\n"
                          "max_connections_per_address = 3\n"));
  fs::create_symlink(ORVA_TEST_MODULE_LIB, dir.path() / "orva.so");
  HostProcess host(dir.path());
  auto start = std::chrono::steady_clock::now();
  HttpClient silent(host.port());
  HttpClient partial(host.port());
  partial.sendRaw("GET / HTTP/1.1\r\nHost: x\r\n");  // never ends its head
  HttpClient keptAlive(host.port());
  EXPECT_EQ(keptAlive.request("GET", "/first").status, 200);

  // The address holds three: a fourth is refused at once; another address is not.
  HttpClient fourth(host.port());
  HttpReply refused = fourth.readReply(std::chrono::seconds(3));
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, "Demasiadas conexiones abiertas desde su dirección\n");
  EXPECT_TRUE(refused.closed);
  HttpClient other(host.port(), "127.0.0.2");
  ASSERT_TRUE(other.connected());
  EXPECT_EQ(other.request("GET", "/other").status, 200);

  for (HttpClient* c : {&silent, &partial}) {
    HttpReply r = c->readReply(std::chrono::seconds(5));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.closed);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << "cut after the head time-out";
  // Idle after its answer for longer than the head time-out, the kept-alive
  // connection still serves, and the places of the cut ones are free again.
  // The time-out runs on the host's own clock in another process: the idle
  // time is the behaviour under test, so it has to pass.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(keptAlive.request("GET", "/second").status, 200);
  EXPECT_EQ(HttpClient(host.port()).request("GET", "/again").status, 200);
}

// /metrics: answered by the host itself, only to the listed addresses, with
// each answer counted by route class and status, and the module's own series
// after the host's; without the setting the path is the module's as before.
TEST(IsapiHostMetrics, ScrapeCountsAnswersAndIsAnsweredOnlyToListedAddresses) {
  TempDir dir;
  writeFile(dir.path() / "orva.ini",
            deploymentIni("[host]\nthreads = 1\nworkers = 2\n[metrics]\nallow = 10.9.9.9, 127.0.0.1\n"));
  fs::create_symlink(ORVA_TEST_MODULE_LIB, dir.path() / "orva.so");
  HostProcess host(dir.path());
  HttpClient bad(host.port());
  bad.sendRaw("GET /a%zz HTTP/1.1\r\nHost: x\r\n\r\n");  // refused by the host itself
  HttpReply refused = bad.readReply();
  EXPECT_EQ(refused.status, 400);
  EXPECT_TRUE(refused.closed);  // closed after it was counted
  // The scrape on the same connection: each answer before it was counted.
  HttpClient scraper(host.port());
  EXPECT_EQ(scraper.request("GET", "/api/uno").status, 200);
  EXPECT_EQ(scraper.request("GET", "/api/dos").status, 200);
  EXPECT_EQ(scraper.request("GET", "/fail").status, 500);
  HttpReply r = scraper.request("GET", "/metrics");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["content-type"], "text/plain; version=0.0.4; charset=utf-8");
  for (const char* line : {
           "orva_http_requests_total{route=\"api\",code=\"200\"} 2",
           "orva_http_requests_total{route=\"other\",code=\"500\"} 1",
           "orva_http_requests_total{route=\"other\",code=\"400\"} 1",
           "orva_http_request_duration_seconds_count{route=\"api\"} 2",
           "orva_http_request_duration_seconds_bucket{route=\"api\",le=\"+Inf\"} 2",
           "orva_http_workers 2",
           "# TYPE orva_http_workers_busy gauge",
           "# TYPE orva_http_requests_queued gauge",
           "# TYPE orva_http_requests_total counter",
           "test_module_up 1",
       }) {
    SCOPED_TRACE(line);
    EXPECT_NE(r.body.find(std::string("\n") + line + "\n"), std::string::npos) << r.body;
  }
  EXPECT_EQ(r.body.find("path=/metrics"), std::string::npos) << "the module answered /metrics";
  // The scrape itself counts, in the next scrape.
  EXPECT_NE(scraper.request("GET", "/metrics").body.find("orva_http_requests_total{route=\"other\",code=\"200\"} 1\n"),
            std::string::npos);
  EXPECT_EQ(scraper.request("POST", "/metrics", "x").status, 405);

  HttpClient stranger(host.port(), "127.0.0.2");
  ASSERT_TRUE(stranger.connected());
  r = stranger.request("GET", "/metrics");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body.find("orva_"), std::string::npos);
  EXPECT_EQ(stranger.request("GET", "/ok").status, 200);  // the address is not refused otherwise

  TempDir off;
  writeFile(off.path() / "orva.ini", deploymentIni("[host]\nthreads = 1\nworkers = 2\n"));
  fs::create_symlink(ORVA_TEST_MODULE_LIB, off.path() / "orva.so");
  HostProcess plain(off.path());
  r = HttpClient(plain.port()).request("GET", "/metrics");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("path=/metrics\n"), std::string::npos) << "without the setting the module answers";
}

// A low soft limit of open files is raised to the hard limit at start.
TEST(IsapiHostLimits, RaisesTheSoftFileLimitToTheHardLimit) {
  rlimit own{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_max <= 256) GTEST_SKIP() << "hard limit too low to test";
  TempDir dir;
  writeFile(dir.path() / "orva.ini", deploymentIni());
  fs::create_symlink(ORVA_TEST_MODULE_LIB, dir.path() / "orva.so");
  HostProcess host(dir.path(), 256);
  std::string limits = readFile("/proc/" + std::to_string(host.pid()) + "/limits");
  std::istringstream in(limits.substr(limits.find("Max open files") + 14));
  std::string soft, hard;
  in >> soft >> hard;
  EXPECT_EQ(soft, hard) << limits;
  EXPECT_EQ(HttpClient(host.port()).request("GET", "/ok").status, 200);
}

TEST(IsapiHostStart, BadDeploymentFileOrFolderFailsWithOneLine) {
  TempDir dir;
  fs::create_symlink(ORVA_TEST_MODULE_LIB, dir.path() / "orva.so");
  writeFile(dir.path() / "orva.ini", "[settings_file]\nkey = x\n");
  std::string out;
  EXPECT_EQ(runCommand(std::string(ORVA_HOST_BIN) + " " + dir.path().string(), &out), 1);
  EXPECT_NE(out.find("'settings_file.key'"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;

  EXPECT_EQ(runCommand(std::string(ORVA_HOST_BIN) + " " + (dir.path() / "nada").string(), &out), 1);
  EXPECT_NE(out.find("no existe"), std::string::npos) << out;
  EXPECT_EQ(runCommand(std::string(ORVA_HOST_BIN) + " --version", &out), 0);
  EXPECT_EQ(runCommand(std::string(ORVA_HOST_BIN) + " " + dir.path().string() + " --listen nada", &out), 1);
}

}  // namespace
}  // namespace orva::test
