// The module's three entry points: turn the host's control block into a
// request, let the web framework answer it, and hand the answer back without
// copying its body.
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/isapi/OrvaExtension.h"
#include "platform/ui/WebApplication.h"

namespace {

// Keeps a response alive until the host has sent it.
struct HeldResponse {
  orva::ui::HttpResponse response;
  std::vector<OrvaHeader> headers;
};

void releaseResponse(void* opaque) { delete static_cast<HeldResponse*>(opaque); }

std::string str(OrvaStr s) { return s.data ? std::string(s.data, s.size) : std::string(); }
OrvaStr view(const std::string& s) { return {s.data(), s.size()}; }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int GetExtensionVersion(OrvaExtensionVersion* version) {
  if (!version) return ORVA_STATUS_ERROR;
  version->version = ORVA_EXTENSION_VERSION;
  std::strncpy(version->description, "ORVA Pradel 24", sizeof(version->description) - 1);
  version->description[sizeof(version->description) - 1] = '\0';
  return ORVA_STATUS_SUCCESS;
}

__attribute__((visibility("default"))) int HttpExtensionProc(OrvaExtensionControlBlock* ecb) {
  if (!ecb || ecb->size < sizeof(OrvaExtensionControlBlock)) return ORVA_STATUS_ERROR;
  try {
    orva::ui::HttpRequest request;
    request.method = str(ecb->method);
    request.path = str(ecb->path);
    request.query = str(ecb->query);
    request.body = str(ecb->body);
    request.remoteAddress = str(ecb->remote_address);
    request.headers.reserve(ecb->header_count);
    for (size_t i = 0; i < ecb->header_count; ++i)
      request.headers.emplace_back(str(ecb->headers[i].name), str(ecb->headers[i].value));
    request.parseParams();

    auto held = std::make_unique<HeldResponse>();
    orva::ui::WebApplication::instance().handle(request, held->response);

    const auto& r = held->response;
    held->headers.reserve(r.headers.size());
    for (const auto& [name, value] : r.headers) held->headers.push_back({view(name), view(value)});
    ecb->status = r.status;
    ecb->content_type = view(r.contentType);
    ecb->charset = view(r.charset);
    ecb->response_headers = held->headers.data();
    ecb->response_header_count = held->headers.size();
    ecb->response_body = view(r.body);
    ecb->response_release = &releaseResponse;
    ecb->response_release_opaque = held.release();
    return ORVA_STATUS_SUCCESS;
  } catch (const std::exception&) {
    // Out of memory or similar: the host answers 500 for a block left unfilled.
    return ORVA_STATUS_ERROR;
  }
}

__attribute__((visibility("default"))) int TerminateExtension(uint32_t) {
  orva::ui::WebApplication::instance().terminate();
  return ORVA_STATUS_SUCCESS;
}

}  // extern "C"
