// A module for the host's own tests: echoes requests, answers slowly on
// demand, and counts its entry-point calls in files of its folder.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/isapi/OrvaExtension.h"

namespace {

struct Held {
  std::string body;
  std::string type = "text/plain";
  std::string charset = "utf-8";
  OrvaHeader header[1];
  std::string headerName = "X-Test", headerValue = "1";
};

void release(void* p) { delete static_cast<Held*>(p); }

std::string str(OrvaStr s) { return std::string(s.data ? s.data : "", s.size); }

void mark(const char* file) {
  std::ofstream(file, std::ios::app) << "x\n";
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int GetExtensionVersion(OrvaExtensionVersion* v) {
  v->version = ORVA_EXTENSION_VERSION;
  std::strcpy(v->description, "test module");
  mark("version.calls");
  return ORVA_STATUS_SUCCESS;
}

__attribute__((visibility("default"))) int HttpExtensionProc(OrvaExtensionControlBlock* ecb) {
  auto* held = new Held();
  std::string path = str(ecb->path), query = str(ecb->query);
  if (path == "/slow") {
    int ms = query.rfind("ms=", 0) == 0 ? std::atoi(query.c_str() + 3) : 500;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    held->body = "lento listo";
  } else if (path == "/fail") {
    delete held;
    return ORVA_STATUS_ERROR;
  } else {
    held->body = "method=" + str(ecb->method) + "\npath=" + path + "\nquery=" + query + "\nbody=" + str(ecb->body) +
                 "\nremote=" + str(ecb->remote_address) + "\n";
    for (size_t i = 0; i < ecb->header_count; ++i)
      held->body += "header:" + str(ecb->headers[i].name) + "=" + str(ecb->headers[i].value) + "\n";
  }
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
  return ORVA_STATUS_SUCCESS;
}

__attribute__((visibility("default"))) int TerminateExtension(uint32_t) {
  mark("terminate.calls");
  return ORVA_STATUS_SUCCESS;
}
}
