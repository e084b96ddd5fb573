// The composition of the application: registers the server module (with the
// JSON API as its HTTP hook), the session module, the two forms, the screens and the module's own pictures
// with the web framework. Called once when the module library is loaded (and
// by tests that drive the framework without the host); startModule runs when
// the host loads the module.
#pragma once

namespace orva::app {

void registerApplication();

// The module's start, before its first request: loads the deployment
// settings from the module folder once and installs them for every part
// that needs them, then creates the server module (which empties temp/ of
// earlier runs). Throws (config::DeploymentError for the settings, with the
// file and key in Spanish) when the module cannot start: it then never runs
// with defaults.
void startModule();

}  // namespace orva::app
