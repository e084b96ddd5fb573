// The answer to one HTTP request, filled by whoever handles it.
//
// Owned by the module's entry point for one call; the body is handed to the
// host without a copy, or sent in pieces with write() while the handler runs.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orva::ui {

class HttpResponse {
 public:
  int status = 200;
  std::string contentType = "text/html";                     // without the charset
  std::string charset = "utf-8";                             // empty for none
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers, in order
  std::string body;
  // Set when the body is the whole content of this file and the same for
  // anyone who asks for this path (a public static file): the host may then
  // answer the path itself while the file stays unchanged.
  std::string publicFile;

  // Sends `bytes` as the next piece of the body now, when the host streams
  // answers (status, type and headers must be final before the first call);
  // otherwise appends them to `body`. Either way the client receives the same
  // bytes. Returns false once the client is gone: stop producing the answer.
  bool write(std::string_view bytes) {
    if (streamSink) return streamSink(bytes);
    body.append(bytes);
    return true;
  }
  // Set by the entry point when the host can take a streamed body.
  std::function<bool(std::string_view)> streamSink;

  // Parking: a request that must wait (its session runs another one) may
  // give up its thread while it waits, when the host can hold it. The entry
  // point sets `resume` then (empty otherwise): a function that asks the host
  // to run the request again, callable once from any thread. A handler that
  // parks hands `resume` to whoever will call it, sets `continuation` and
  // leaves the rest of this response alone. Once resumed, the entry point
  // calls `continuation` with a fresh response to fill instead of handling
  // the request again; the request object stays the same (and alive) until
  // then, so the continuation may refer to it.
  std::function<void()> resume;
  std::function<void(HttpResponse&)> continuation;

  // Finishing later: when the host lets another thread of the module finish
  // the answer (a quick path's call on the host's network thread), the entry
  // point sets `finishLater` (empty otherwise). A handler whose answer waits
  // only for work the module finishes shortly by itself (never for a worker,
  // a session or a client) may call it instead of answering now, at most
  // once: it returns the function that hands the finished response to the
  // host. The handler then returns at once and fills this response later,
  // from any thread, and calls the returned function once, after which it
  // must not touch the response again. The response and the request stay
  // alive until then; the function may be called before the handler has
  // returned.
  std::function<std::function<void()>()> finishLater;

  void addHeader(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }

  // Status, plain-text body in UTF-8.
  void setText(int statusCode, std::string text) {
    status = statusCode;
    contentType = "text/plain";
    charset = "utf-8";
    body = std::move(text);
  }
};

}  // namespace orva::ui
