// Static files of the module folder's files/ folder, served under "/files/".
//
// Stateless; safe from any thread. Refuses every path that could leave the
// folder: "..", absolute paths, NUL bytes, backslashes, and symbolic links that
// point outside it.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/ui/HttpRequest.h"
#include "platform/ui/HttpResponse.h"

namespace orva::ui {

// Content type for a file name by its extension ("application/octet-stream"
// when unknown).
std::string_view contentTypeFor(const std::filesystem::path& file);

// Answers a request for `relative` (the path after "/files/") from `root`:
// 200 with the file, 404 when absent, 403 when refused, 405 for methods other
// than GET and HEAD.
void serveStaticFile(const std::filesystem::path& root, std::string_view relative, const HttpRequest& request,
                     HttpResponse& response);

}  // namespace orva::ui
