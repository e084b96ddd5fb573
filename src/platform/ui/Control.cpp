/*
 * Stores each control's properties in a JSON object and keeps its Session informed. A change made
 * before the control is rendered lives only in props_ and reaches the browser whole through
 * toNode; afterwards it is also copied into dirty_ and reported with noteChanged. Adoption,
 * removal and destruction are reported to the session as well, and browser events reach handlers
 * bound with on() through dispatch.
 */
#include "platform/ui/Control.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/ui/Session.h"

namespace orva::ui {

namespace {
// prop() returns a reference, so a missing key needs a null that outlives the call.
const Json kNull;
}

std::string colorText(std::uint32_t bgr) {
  char buf[8];
  // Red sits in the low byte: 0x000000FF gives "#FF0000". The buffer holds '#', six digits and the
  // terminator.
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
  return buf;
}

Control::Control(Control* parent, std::string type, std::string name, Session* session)
    : dirty_(std::make_unique<Json>(Json::object())),
      session_(parent ? parent->session_ : session),
      parent_(parent),
      type_(std::move(type)),
      name_(std::move(name)),
      props_(std::make_unique<Json>(Json::object())) {
  // A child takes its parent's session, so only a parentless control uses the session argument.
  // The id comes from the session before the control registers.
  id_ = session_->nextControlId();
  session_->registerControl(this);
}

Control::~Control() {
  children_.clear();  // children first: they unregister themselves
  session_->unregisterControl(this);
}

void Control::adopt(std::unique_ptr<Control> child) {
  children_.push_back(std::move(child));
  // The child is already last in children_, so its index is size - 1.
  session_->noteCreated(this, children_.back().get(), static_cast<int>(children_.size()) - 1);
}

void Control::removeChild(Control* child) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == child; });
  if (it == children_.end()) return;
  // The session hears of the removal while the child still exists; erasing it then destroys the
  // whole subtree. A pointer that is not a direct child is ignored.
  session_->noteRemoved(child);
  children_.erase(it);
}

Control* Control::findByName(std::string_view name) {
  for (const auto& c : children_) {
    if (c->name_ == name) return c.get();
    // Depth-first: a child is checked before its own subtree and before later siblings. The
    // control itself is never matched.
    if (Control* found = c->findByName(name)) return found;
  }
  return nullptr;
}

void Control::setBounds(int left, int top, int width, int height) {
  setProp("left", left);
  setProp("top", top);
  setProp("width", width);
  setProp("height", height);
}

void Control::setAlign(Align align) {
  // Indexed by the enum's order, so Align::None sends an empty string.
  static const char* names[] = {"", "top", "bottom", "left", "right", "client"};
  setProp("align", names[static_cast<int>(align)]);
}

void Control::setColor(std::uint32_t bgr) {
  setProp("color", colorText(bgr));
}

void Control::setFont(bool bold, int size, const std::string& color) {
  Json font = {{"bold", bold}};
  if (size > 0) font["size"] = size;
  if (!color.empty()) font["color"] = color;
  setProp("font", std::move(font));
}

void Control::setFocus() {
  session_->focus(this);
}

void Control::setProp(const std::string& key, Json value) {
  auto it = props_->find(key);
  // An equal value changes nothing and sends nothing. Because dirty_ is keyed by property, several
  // changes to one key in a request leave only the last one to send.
  if (it != props_->end() && *it == value) return;
  (*props_)[key] = value;
  if (rendered_) {
    (*dirty_)[key] = std::move(value);
    session_->noteChanged(this);
  }
}

void Control::setProp(const std::string& key, std::string value) {
  setProp(key, Json(std::move(value)));
}

void Control::setProp(const std::string& key, const char* value) {
  setProp(key, Json(value));
}

void Control::setProp(const std::string& key, bool value) {
  setProp(key, Json(value));
}

void Control::setProp(const std::string& key, int value) {
  setProp(key, Json(value));
}

void Control::setProp(const std::string& key, long long value) {
  setProp(key, Json(value));
}

const Json& Control::prop(const std::string& key) const {
  auto it = props_->find(key);
  return it == props_->end() ? kNull : *it;
}

const Json& Control::props() const {
  return *props_;
}

void Control::storeValue(const std::string& key, Json value) {
  (*props_)[key] = std::move(value);
}

int Control::width() const {
  return prop("width").is_number() ? prop("width").get<int>() : 0;
}

bool Control::visible() const {
  return !prop("visible").is_boolean() || prop("visible").get<bool>();
}

bool Control::enabled() const {
  return !prop("enabled").is_boolean() || prop("enabled").get<bool>();
}

std::string Control::hint() const {
  return prop("hint").is_string() ? prop("hint").get<std::string>() : std::string();
}

void Control::dispatch(const std::string& event, const Json& params) {
  auto it = handlers_.find(event);
  if (it != handlers_.end() && it->second) it->second(params);
}

std::string Control::JSName() const {
  return "UI.cmp(\"" + id_ + "\")";
}

Json Control::toNode() const {
  Json node = {{"id", id_}, {"type", type_}, {"name", name_}, {"props", *props_}};
  Json kids = Json::array();
  for (const auto& c : children_) kids.push_back(c->toNode());
  node["children"] = std::move(kids);
  return node;
}

}  // namespace orva::ui
