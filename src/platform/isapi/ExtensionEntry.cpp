// The module's entry points: turn the host's control block into a request,
// let the web framework answer it, and hand the answer back without copying
// its body (or stream it through the host when the handler asks to); and the
// paths the host may answer on its network thread.
// A request the framework parks (its session is busy) returns
// EXT_STATUS_PENDING and is finished by a later call for the same block; a
// quick path's answer that another thread of the module finishes returns
// EXT_STATUS_PENDING too and is handed over through the block's complete.
#include "platform/isapi/ExtensionEntry.h"

#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/isapi/ExtensionAbi.h"
#include "platform/metrics/Metrics.h"
#include "platform/ui/WebApplication.h"

namespace {

// A request between its calls: kept in the control block's module_context
// while the host holds it parked.
struct ParkedRequest {
  orva::ui::HttpRequest request;
  std::function<void(orva::ui::HttpResponse&)> continuation;
};

// Keeps a response alive until the host has sent it (and, for an answer
// finished on another thread, its request as well).
struct HeldResponse {
  orva::ui::HttpResponse response;
  std::vector<ExtHeader> headers;
  std::unique_ptr<ParkedRequest> request;
};

void releaseResponse(void* opaque) {
  delete static_cast<HeldResponse*>(opaque);
}

std::string str(ExtStr s) {
  return s.data ? std::string(s.data, s.size) : std::string();
}
ExtStr view(const std::string& s) {
  return {s.data(), s.size()};
}

std::string& description() {
  static std::string text = "extension module";
  return text;
}

std::function<void()>& startup() {
  static std::function<void()> work;
  return work;
}

std::function<std::vector<std::string>()>& quickPaths() {
  static std::function<std::vector<std::string>()> paths;
  return paths;
}

// Status, type and headers of `r` into the block; the strings stay owned by `held`.
void fillHead(ExtControlBlock* ecb, HeldResponse& held, const orva::ui::HttpResponse& r) {
  held.headers.clear();
  held.headers.reserve(r.headers.size());
  for (const auto& [name, value] : r.headers) held.headers.push_back({view(name), view(value)});
  ecb->status = r.status;
  ecb->content_type = view(r.contentType);
  ecb->charset = view(r.charset);
  ecb->response_headers = held.headers.data();
  ecb->response_header_count = held.headers.size();
}

}  // namespace

namespace orva::isapi {

void setExtensionDescription(std::string_view text) {
  description() = std::string(text.substr(0, 255));
}

void setExtensionStartup(std::function<void()> work) {
  startup() = std::move(work);
}

void setExtensionQuickPaths(std::function<std::vector<std::string>()> paths) {
  quickPaths() = std::move(paths);
}

}  // namespace orva::isapi

extern "C" {

__attribute__((visibility("default"))) int GetExtensionVersion(ExtVersion* version) {
  if (!version) return EXT_STATUS_ERROR;
  version->version = EXT_ABI_VERSION;
  std::string text = description();
  int status = EXT_STATUS_SUCCESS;
  try {
    if (startup()) startup()();
  } catch (const std::exception& e) {
    text = std::string("No se pudo iniciar el módulo: ") + e.what();
    std::cerr << text << std::endl;
    status = EXT_STATUS_ERROR;
  }
  std::strncpy(version->description, text.c_str(), sizeof(version->description) - 1);
  version->description[sizeof(version->description) - 1] = '\0';
  return status;
}

__attribute__((visibility("default"))) int HttpExtensionProc(ExtControlBlock* ecb) {
  if (!ecb || ecb->size < sizeof(ExtControlBlock)) return EXT_STATUS_ERROR;
  try {
    // A request called again after parking: its parsed request and the
    // handler's continuation are where the first call left them.
    std::unique_ptr<ParkedRequest> parked(static_cast<ParkedRequest*>(ecb->module_context));
    ecb->module_context = nullptr;
    if (!parked) {
      parked = std::make_unique<ParkedRequest>();
      orva::ui::HttpRequest& request = parked->request;
      request.method = str(ecb->method);
      request.path = str(ecb->path);
      request.query = str(ecb->query);
      request.body = str(ecb->body);
      request.remoteAddress = str(ecb->remote_address);
      request.headers.reserve(ecb->header_count);
      for (size_t i = 0; i < ecb->header_count; ++i)
        request.headers.emplace_back(str(ecb->headers[i].name), str(ecb->headers[i].value));
      request.parseParams();
    }

    auto held = std::make_unique<HeldResponse>();
    // A handler that streams its body sends status and headers with the first
    // piece; the host then owns the framing of the answer.
    bool streamed = false;
    int streamedStatus = 0;
    if (ecb->write_client) {
      HeldResponse* h = held.get();
      held->response.streamSink = [ecb, h, &streamed, &streamedStatus](std::string_view bytes) {
        if (!streamed) {
          fillHead(ecb, *h, h->response);
          streamed = true;
          streamedStatus = h->response.status;
        }
        return ecb->write_client(ecb->connection, bytes.data(), bytes.size()) == EXT_STATUS_SUCCESS;
      };
    }
    if (ecb->resume) {
      void* connection = ecb->connection;
      auto resume = ecb->resume;
      held->response.resume = [resume, connection] { resume(connection); };
    }
    // An answer another thread finishes: the response (and the request it
    // answers) then belong to the host's block until the host has sent it.
    bool finishedLater = false;
    if (ecb->complete) {
      HeldResponse* h = held.get();
      held->response.finishLater = [ecb, h, &parked, &finishedLater]() -> std::function<void()> {
        std::function<void()> finish = [ecb, h] {
          ecb->response_release = &releaseResponse;
          ecb->response_release_opaque = h;
          int status = EXT_STATUS_SUCCESS;
          try {
            fillHead(ecb, *h, h->response);
          } catch (const std::exception&) {
            status = EXT_STATUS_ERROR;  // out of memory: the host answers 500 (and still releases `h`)
          }
          ecb->response_body = view(h->response.body);
          ecb->response_file = view(h->response.publicFile);
          ecb->complete(ecb->connection, status);
        };
        // Nothing below throws: once the flag is set, the request is finished
        // through `finish` only.
        h->request = std::move(parked);
        finishedLater = true;
        return finish;
      };
    }
    if (parked->continuation) {
      auto continuation = std::move(parked->continuation);
      continuation(held->response);
    } else {
      orva::ui::WebApplication::instance().handle(parked->request, held->response);
    }
    if (finishedLater) {
      // Owned by the block now; the other thread may have sent it already.
      held.release();
      return EXT_STATUS_PENDING;
    }
    if (held->response.continuation) {
      // Parked again: nothing is answered now.
      parked->continuation = std::move(held->response.continuation);
      ecb->module_context = parked.release();
      return EXT_STATUS_PENDING;
    }

    if (streamed) {
      // An error page that replaced a half-sent answer cannot be sent any more:
      // the host cuts the connection instead.
      return held->response.status == streamedStatus && held->response.body.empty() ? EXT_STATUS_SUCCESS
                                                                                    : EXT_STATUS_ERROR;
    }
    held->response.streamSink = nullptr;
    held->response.resume = nullptr;
    fillHead(ecb, *held, held->response);
    ecb->response_body = view(held->response.body);
    ecb->response_file = view(held->response.publicFile);
    ecb->response_release = &releaseResponse;
    ecb->response_release_opaque = held.release();
    return EXT_STATUS_SUCCESS;
  } catch (const std::exception&) {
    // Out of memory or similar: the host answers 500 for a block left unfilled.
    return EXT_STATUS_ERROR;
  }
}

// Set at load, before the host asks: read without a lock.
__attribute__((visibility("default"))) int GetExtensionQuickPaths(ExtAppendFn add, void* sink) {
  if (!quickPaths()) return EXT_STATUS_SUCCESS;
  try {
    for (const auto& path : quickPaths()()) add(sink, path.data(), path.size());
    return EXT_STATUS_SUCCESS;
  } catch (const std::exception& e) {
    // Every request then goes to the workers, which is always correct.
    std::cerr << "No se pudieron obtener las rutas rápidas del módulo: " << e.what() << std::endl;
    return EXT_STATUS_ERROR;
  }
}

// The module's own series (sessions, database, mail, long work, the API).
__attribute__((visibility("default"))) int WriteExtensionMetrics(ExtAppendFn append, void* sink) {
  try {
    std::string text;
    orva::metrics::defaultRegistry().render(text);
    append(sink, text.data(), text.size());
    return EXT_STATUS_SUCCESS;
  } catch (...) {
    return EXT_STATUS_ERROR;  // nothing may escape the boundary; the host shows its own series only
  }
}

__attribute__((visibility("default"))) int TerminateExtension(uint32_t) {
  orva::ui::WebApplication::instance().terminate();
  return EXT_STATUS_SUCCESS;
}

}  // extern "C"
