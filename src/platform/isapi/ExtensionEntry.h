// Registration of the module that the extension entry points serve.
//
// The application calls setExtensionDescription once while its library loads
// (before the host calls GetExtensionVersion); the entry points themselves
// know nothing of the application.
#pragma once

#include <string_view>

namespace orva::isapi {

// The module's description for the host's start-up line (at most 255 bytes are
// kept). Default: "extension module".
void setExtensionDescription(std::string_view text);

}  // namespace orva::isapi
