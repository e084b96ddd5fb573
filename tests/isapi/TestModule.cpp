// A module for the host's own tests: echoes requests, holds its worker on
// demand, parks requests until told to resume them, names "/quick" and
// "/later" as paths the host may answer without a worker ("/later" finished
// on a thread of the module's own), and counts its entry-point calls in files
// of its folder.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/isapi/ExtensionAbi.h"

namespace {

struct Held {
  std::string body;
  std::string file;
  std::string type = "text/plain";
  std::string charset = "utf-8";
  ExtHeader header[1];
  std::string headerName = "X-Test", headerValue = "1";
};

void release(void* p) {
  delete static_cast<Held*>(p);
}

std::string str(ExtStr s) {
  return std::string(s.data ? s.data : "", s.size);
}

// Requests parked by "/park", resumed by "/release".
std::mutex parkedMutex;
std::vector<ExtControlBlock*> parked;

void mark(const char* file) {
  std::ofstream(file, std::ios::app) << "x\n";
}

// Threads that finish "/later" answers, joined at TerminateExtension.
std::mutex laterMutex;
std::vector<std::thread> laterThreads;

// Fills the block with a 200 answer whose body is `held->body`.
void fill(ExtControlBlock* ecb, Held* held) {
  held->header[0] = {{held->headerName.data(), held->headerName.size()},
                     {held->headerValue.data(), held->headerValue.size()}};
  ecb->status = 200;
  ecb->content_type = {held->type.data(), held->type.size()};
  ecb->charset = {held->charset.data(), held->charset.size()};
  ecb->response_headers = held->header;
  ecb->response_header_count = 1;
  ecb->response_body = {held->body.data(), held->body.size()};
  ecb->response_release = &release;
  ecb->response_release_opaque = held;
}

// "/later" on the network thread: finished by complete, from a thread of the
// module's after `query` "wait=N" milliseconds (after the call has returned),
// at once inside the call for "now" (before it returns), and as a failure
// for "fail". Each call marks later.calls.
int finishLater(ExtControlBlock* ecb, Held* held, const std::string& query) {
  mark("later.calls");
  held->body = "terminado aparte";
  if (query == "now") {
    fill(ecb, held);
    ecb->complete(ecb->connection, EXT_STATUS_SUCCESS);
    return EXT_STATUS_PENDING;
  }
  const int wait = query.rfind("wait=", 0) == 0 ? std::atoi(query.c_str() + 5) : 0;
  const bool fail = query == "fail";
  std::lock_guard lock(laterMutex);
  laterThreads.emplace_back([ecb, held, wait, fail] {
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    if (fail) {
      delete held;
      ecb->complete(ecb->connection, EXT_STATUS_ERROR);
      return;
    }
    fill(ecb, held);
    ecb->complete(ecb->connection, EXT_STATUS_SUCCESS);
  });
  return EXT_STATUS_PENDING;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int GetExtensionVersion(ExtVersion* v) {
  v->version = EXT_ABI_VERSION;
  std::strcpy(v->description, "test module");
  mark("version.calls");
  return EXT_STATUS_SUCCESS;
}

__attribute__((visibility("default"))) int HttpExtensionProc(ExtControlBlock* ecb) {
  auto* held = new Held();
  std::string path = str(ecb->path), query = str(ecb->query);
  if (path == "/park" && !ecb->module_context) {
    // First call: parked until "/release"; the second call answers below.
    delete held;
    ecb->module_context = ecb;
    std::lock_guard lock(parkedMutex);
    parked.push_back(ecb);
    mark("park.calls");
    return EXT_STATUS_PENDING;
  }
  if (path == "/park") {
    held->body = "reanudado";
  } else if (path == "/release") {
    std::vector<ExtControlBlock*> waiting;
    {
      std::lock_guard lock(parkedMutex);
      waiting.swap(parked);
    }
    for (ExtControlBlock* p : waiting) p->resume(p->connection);
    held->body = std::to_string(waiting.size());
  } else if (path == "/hold") {
    // Marks its start in hold.started, then holds its worker until the file
    // hold.open exists: tests wait for the marks instead of guessing times.
    // The test runs in another process, so the file is the signal, checked
    // each millisecond (at most 30 s, so a failed test cannot hang the host).
    mark("hold.started");
    for (int i = 0; i < 30000 && access("hold.open", F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    held->body = "lento listo";
  } else if (path == "/stream" || path == "/stream-fail") {
    // Pieces "0:xxxx...\n", "1:xxxx...\n", ... of 40,000 bytes each (or
    // "&size=" bytes), sent as they are made; /stream-fail gives up after the
    // first.
    int pieces = query.rfind("n=", 0) == 0 ? std::atoi(query.c_str() + 2) : 3;
    const std::size_t sizeAt = query.find("&size=");
    // Bounded, so that whatever a fuzzer asks for stays a piece to hold.
    const std::size_t size = std::clamp<std::size_t>(
        sizeAt == std::string::npos ? 40000 : std::strtoul(query.c_str() + sizeAt + 6, nullptr, 10), 16, 16u << 20);
    ecb->status = 201;
    ecb->content_type = {held->type.data(), held->type.size()};
    ecb->charset = {held->charset.data(), held->charset.size()};
    held->header[0] = {{held->headerName.data(), held->headerName.size()},
                       {held->headerValue.data(), held->headerValue.size()}};
    ecb->response_headers = held->header;
    ecb->response_header_count = 1;
    int rc = EXT_STATUS_SUCCESS;
    for (int i = 0; i < pieces && rc == EXT_STATUS_SUCCESS; ++i) {
      std::string piece = std::to_string(i) + ":" + std::string(size - 2 - std::to_string(i).size(), 'x') + "\n";
      rc = ecb->write_client(ecb->connection, piece.data(), piece.size());
      if (path == "/stream-fail") rc = EXT_STATUS_ERROR;
    }
    delete held;
    return rc;
  } else if (path.rfind("/file/", 0) == 0) {
    // A public file of the module's folder, named to the host as such.
    mark("file.calls");
    char cwd[4096];
    held->file = std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/" + path.substr(6);
    std::ifstream in(held->file, std::ios::binary);
    if (!in) {
      delete held;
      ecb->status = 404;
      return EXT_STATUS_SUCCESS;
    }
    held->body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ecb->response_file = {held->file.data(), held->file.size()};
  } else if (path == "/big") {
    // n bytes in one answer (not streamed): "0123456789" repeated.
    std::size_t n = query.rfind("n=", 0) == 0 ? std::strtoul(query.c_str() + 2, nullptr, 10) : 1000;
    held->body.reserve(n);
    for (std::size_t i = 0; i < n; ++i) held->body += static_cast<char>('0' + i % 10);
  } else if (path == "/later") {
    // Only calls on the network thread may be finished later.
    if (ecb->complete) return finishLater(ecb, held, query);
    held->body = "en un trabajador";
  } else if (path == "/quick") {
    // Says where it ran: a call without write_client is one the host made
    // on its network thread.
    held->body = ecb->write_client ? "en un trabajador" : "en el hilo de red";
  } else if (path == "/fail") {
    delete held;
    return EXT_STATUS_ERROR;
  } else {
    held->body = "method=" + str(ecb->method) + "\npath=" + path + "\nquery=" + query + "\nbody=" + str(ecb->body) +
                 "\nremote=" + str(ecb->remote_address) + "\n";
    for (size_t i = 0; i < ecb->header_count; ++i)
      held->body += "header:" + str(ecb->headers[i].name) + "=" + str(ecb->headers[i].value) + "\n";
  }
  fill(ecb, held);
  return EXT_STATUS_SUCCESS;
}

__attribute__((visibility("default"))) int GetExtensionQuickPaths(ExtAppendFn add, void* sink) {
  for (const char* path : {"/quick", "/later"}) add(sink, path, std::strlen(path));
  return EXT_STATUS_SUCCESS;
}

// One series of the module's own, after the host's in a scrape.
__attribute__((visibility("default"))) int WriteExtensionMetrics(ExtAppendFn append, void* sink) {
  static const char kText[] = "# HELP test_module_up Always 1.\n# TYPE test_module_up gauge\ntest_module_up 1\n";
  append(sink, kText, sizeof kText - 1);
  return EXT_STATUS_SUCCESS;
}

__attribute__((visibility("default"))) int TerminateExtension(uint32_t) {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(laterMutex);
    threads.swap(laterThreads);
  }
  for (auto& t : threads) t.join();
  mark("terminate.calls");
  return EXT_STATUS_SUCCESS;
}
}
