// The composition of the application: registers the server module, the
// session module, the two forms, the screens and the module's own pictures
// with the web framework. Called once when the module library is loaded (and
// by tests that drive the framework without the host).
#pragma once

namespace orva::app {

void registerApplication();

}  // namespace orva::app
