// Registration of the module that the extension entry points serve.
//
// The application calls setExtensionDescription, setExtensionStartup and
// setExtensionQuickPaths once while its library loads (before the host calls
// GetExtensionVersion); the entry points themselves know nothing of the
// application.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orva::isapi {

// The module's description for the host's start-up line (at most 255 bytes are
// kept). Default: "extension module".
void setExtensionDescription(std::string_view text);

// Work that GetExtensionVersion does before the module takes requests
// (loading its settings). When it throws, the module refuses to load: the
// exception's text (one line in Spanish, for the administrator) goes to the
// error output, which is the service's log, and in place of the description
// to the host, which reports it and stops; the module never answers.
void setExtensionStartup(std::function<void()> startup);

// Paths whose GET and HEAD answers are quick and never wait (no database, no
// session, no lock held for long, no streaming; an answer may be finished on
// another thread of the module, see HttpResponse::finishLater): the host may
// answer them on the thread that read the request, without handing them to a
// worker. `paths` runs once when the host asks, after the module's start, so
// that the list may depend on the settings; a failure names no path.
void setExtensionQuickPaths(std::function<std::vector<std::string>()> paths);

}  // namespace orva::isapi
