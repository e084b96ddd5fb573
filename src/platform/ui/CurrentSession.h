// The browser session whose request is running on this thread, as seen by
// server-wide code that must address that session's browser (for example the
// server module's time-out operations).
//
// The session layer installs a ScriptSink for the duration of each session
// request with CurrentSessionScope; outside a session request (server start-up,
// API requests) there is none and scripts sent here reach no browser.
#pragma once

#include <string_view>

namespace orva::ui {

class ScriptSink {
 public:
  virtual ~ScriptSink() = default;
  // Queues a script for this session's browser.
  virtual void addScript(std::string_view script) = 0;
};

// Sends `script` to the current session's browser; returns false when the
// thread runs no session request (the script is then dropped).
bool sendScriptToCurrentSession(std::string_view script);

// Makes `sink` the current session's sink on this thread until destroyed;
// restores the previous one.
class CurrentSessionScope {
 public:
  explicit CurrentSessionScope(ScriptSink* sink);
  ~CurrentSessionScope();
  CurrentSessionScope(const CurrentSessionScope&) = delete;
  CurrentSessionScope& operator=(const CurrentSessionScope&) = delete;

 private:
  ScriptSink* previous_;
};

}  // namespace orva::ui
