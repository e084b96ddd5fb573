/*
 * Forms close once with a result and turn the title bar's close event into Cancel. A mutex-guarded
 * map from class name to factory lets frame classes register once and be created by name later.
 */
#include "platform/ui/Form.h"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/ui/Session.h"

namespace orva::ui {
namespace {

std::mutex gRegistryMutex;
std::map<std::string, FrameFactory>& registry() {
  // A function-local static is built on first use, so registration during static initialisation
  // still finds the map.
  static std::map<std::string, FrameFactory> r;
  return r;
}

}  // namespace

Form::Form(Session& session, std::string name) : Control(nullptr, "form", std::move(name), &session) {}

std::string Form::caption() const {
  const Json& v = prop("caption");
  return v.is_string() ? v.get<std::string>() : std::string();
}

void Form::setClientSize(int width, int height) {
  setProp("clientWidth", width);
  setProp("clientHeight", height);
}

void Form::close(ModalResult result) {
  // Only the first close counts: later calls keep the first result and do not run OnClose again.
  if (result_ != ModalResult::None) return;
  result_ = result;
  if (OnClose) OnClose();
}

void Form::dispatch(const std::string& event, const Json& params) {
  // The close control of the window's title bar.
  const bool closable = prop("modal") == true ? prop("closable") == true : prop("closable") != false;
  if (event == "close" && closable) close(ModalResult::Cancel);
  Control::dispatch(event, params);
}

void registerFrameClass(const std::string& className, FrameFactory factory) {
  std::lock_guard lock(gRegistryMutex);
  registry()[className] = std::move(factory);
}

Frame* createFrame(const std::string& className, Control* parent) {
  FrameFactory factory;
  {
    std::lock_guard lock(gRegistryMutex);
    auto it = registry().find(className);
    if (it == registry().end()) return nullptr;
    // The factory is copied out so that it runs without holding the lock.
    factory = it->second;
  }
  return factory(parent);
}

bool isFrameClassRegistered(const std::string& className) {
  std::lock_guard lock(gRegistryMutex);
  return registry().count(className) > 0;
}

}  // namespace orva::ui
