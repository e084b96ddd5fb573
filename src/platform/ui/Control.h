// Controls of the server-driven UI: the base class every form, frame, panel,
// edit, grid ... derives from.
//
// A control belongs to its parent (children are owned by unique_ptr) and to
// one browser session; only that session's requests touch it, one at a time.
// Changing a property records the change with the session, which sends only
// what changed at the end of the request. Events from the browser arrive by
// name ("click", "change", ...) and reach the handler bound to them.
//
// This header declares the JSON type only (json_fwd.hpp): screens set
// properties through the typed setters and never need the JSON library; code
// that reads or builds JSON values includes <nlohmann/json.hpp> itself.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace orva::ui {

class Session;

using Json = nlohmann::json;

enum class Align { None, Top, Bottom, Left, Right, Client };

class Control {
 public:
  using EventHandler = std::function<void(const Json& params)>;

  // `session` is needed only for a control without a parent (a form).
  Control(Control* parent, std::string type, std::string name, Session* session = nullptr);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const std::string& id() const { return id_; }
  const std::string& type() const { return type_; }
  const std::string& name() const { return name_; }
  Control* parent() const { return parent_; }
  Session& session() const { return *session_; }
  const std::vector<std::unique_ptr<Control>>& children() const { return children_; }

  // Creates a child control of type T (constructed as T(this, name, args...)).
  template <class T, class... Args>
  T* add(std::string name, Args&&... args) {
    auto child = std::make_unique<T>(this, std::move(name), std::forward<Args>(args)...);
    T* raw = child.get();
    adopt(std::move(child));
    return raw;
  }
  // Destroys a child (and its subtree).
  void removeChild(Control* child);
  // The first descendant with that name, or nullptr.
  Control* findByName(std::string_view name);

  // Common properties.
  void setBounds(int left, int top, int width, int height);
  void setWidth(int width) { setProp("width", width); }
  int width() const;  // 0 when not set
  void setHeight(int height) { setProp("height", height); }
  void setAlign(Align align);
  void setVisible(bool visible) { setProp("visible", visible); }
  bool visible() const;  // true unless set to false
  void setEnabled(bool enabled) { setProp("enabled", enabled); }
  bool enabled() const;  // true unless set to false
  // Colour as 0x00BBGGRR (red in the low byte), as sessions keep it.
  void setColor(std::uint32_t bgr);
  void setHint(std::string hint) { setProp("hint", std::move(hint)); }
  std::string hint() const;
  void setTabStop(bool tabStop) { setProp("tabStop", tabStop); }
  void setFont(bool bold, int size = 0, const std::string& color = "");
  // Puts the keyboard focus here (sent to the browser).
  void setFocus();

  // Raw properties. A value equal to the one held changes nothing; another
  // is sent to the browser with the next answer.
  void setProp(const std::string& key, Json value);
  void setProp(const std::string& key, std::string value);
  void setProp(const std::string& key, const char* value);
  void setProp(const std::string& key, bool value);
  void setProp(const std::string& key, int value);
  void setProp(const std::string& key, long long value);
  // The property's value (JSON null when not set).
  const Json& prop(const std::string& key) const;
  const Json& props() const;
  // Stores a property without sending it to the browser (a value the browser
  // already shows, such as text the user typed).
  void storeValue(const std::string& key, Json value);

  // Binds a handler to a browser event of this control.
  void on(const std::string& event, EventHandler handler) { handlers_[event] = std::move(handler); }
  // Runs the handler of `event` (no-op when none is bound).
  virtual void dispatch(const std::string& event, const Json& params);
  // Stores a value the user typed (from the request's "values"), without
  // sending it back. Input controls override it.
  virtual void applyValue(const Json&) {}

  // The browser's name of this control in scripts: UI.cmp("<id>").
  std::string JSName() const;

  // The node as the browser receives it (subtree included).
  Json toNode() const;

 protected:
  // Session bookkeeping for the browser's copy of the tree.
  friend class Session;
  bool rendered_ = false;
  std::unique_ptr<Json> dirty_;  // an object: the properties changed since the last answer

 private:
  void adopt(std::unique_ptr<Control> child);

  Session* session_;
  Control* parent_;
  std::string id_;
  std::string type_;
  std::string name_;
  std::unique_ptr<Json> props_;  // an object
  std::vector<std::unique_ptr<Control>> children_;
  std::map<std::string, EventHandler> handlers_;
};

// "#RRGGBB" for a 0x00BBGGRR colour.
std::string colorText(std::uint32_t bgr);

}  // namespace orva::ui
