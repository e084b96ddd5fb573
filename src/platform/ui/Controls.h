// The ordinary controls: panels, labels, inputs, buttons, images, tool bars,
// page controls, timers and embedded pages. Each is a thin typed face over
// Control's properties and events; the browser renders them (web/src).
//
// Same ownership and threading as Control: owned by the parent, used by the
// requests of one session only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Calendar.h"
#include "platform/ui/Control.h"

namespace orva::ui {

class Panel : public Control {
 public:
  Panel(Control* parent, std::string name) : Control(parent, "panel", std::move(name)) {}
  void setCaption(std::string caption) { setProp("caption", std::move(caption)); }
};

class Label : public Control {
 public:
  Label(Control* parent, std::string name) : Control(parent, "label", std::move(name)) {}
  void setCaption(std::string caption) { setProp("caption", std::move(caption)); }
  std::string caption() const;
};

// A one-line text box; with setPassword(true) its characters show as "*".
class Edit : public Control {
 public:
  Edit(Control* parent, std::string name) : Control(parent, "edit", std::move(name)) {}
  void setText(std::string text) { setProp("text", std::move(text)); }
  std::string text() const;
  void setFieldLabel(std::string label, int labelWidth = 0);
  void setPassword(bool password) { setProp("password", password); }
  void setReadOnly(bool readOnly) { setProp("readOnly", readOnly); }
  void setEmptyText(std::string text) { setProp("emptyText", std::move(text)); }
  // Key typed (the browser reports Enter as 13); the handler may set it to 0
  // to swallow it.
  std::function<void(char& key)> OnKeyPress;
  std::function<void()> OnChange;
  void dispatch(const std::string& event, const Json& params) override;
  void applyValue(const Json& value) override;
};

class ComboBox : public Control {
 public:
  ComboBox(Control* parent, std::string name) : Control(parent, "combo", std::move(name)) {}
  void setItems(std::vector<std::string> items);
  std::vector<std::string> items() const;
  // Selects the item equal to `text`; no selection when absent.
  void selectText(const std::string& text);
  void setText(std::string text) { setProp("text", std::move(text)); }
  std::string text() const;
  int itemIndex() const;
  void setFieldLabel(std::string label, int labelWidth = 0);
  void setReadOnly(bool readOnly) { setProp("readOnly", readOnly); }
  std::function<void()> OnChange;
  void dispatch(const std::string& event, const Json& params) override;
  void applyValue(const Json& value) override;
};

// A date picker shown as dd/mm/yyyy; empty when no date is chosen. The
// browser exchanges the date as "yyyy-mm-dd".
class DatePicker : public Control {
 public:
  DatePicker(Control* parent, std::string name) : Control(parent, "date", std::move(name)) {}
  void setDate(const calendar::Ymd& date);
  void clear() { setProp("value", ""); }
  std::optional<calendar::Ymd> date() const;
  void setFieldLabel(std::string label, int labelWidth = 0);
  std::function<void()> OnChange;
  void dispatch(const std::string& event, const Json& params) override;
  void applyValue(const Json& value) override;
};

class CheckBox : public Control {
 public:
  CheckBox(Control* parent, std::string name) : Control(parent, "check", std::move(name)) {}
  void setCaption(std::string caption) { setProp("caption", std::move(caption)); }
  void setChecked(bool checked) { setProp("checked", checked); }
  bool checked() const;
  std::function<void()> OnChange;
  void dispatch(const std::string& event, const Json& params) override;
  void applyValue(const Json& value) override;
};

class SpinEdit : public Control {
 public:
  SpinEdit(Control* parent, std::string name) : Control(parent, "spin", std::move(name)) {}
  void setValue(int value) { setProp("value", value); }
  int value() const;
  void setRange(int min, int max);
  void setFieldLabel(std::string label, int labelWidth = 0);
  void applyValue(const Json& value) override;
};

// A push button; with a glyph URL it shows a picture (a glyph button).
class Button : public Control {
 public:
  Button(Control* parent, std::string name) : Control(parent, "button", std::move(name)) {}
  void setCaption(std::string caption) { setProp("caption", std::move(caption)); }
  std::string caption() const;
  void setGlyph(std::string url) { setProp("glyph", std::move(url)); }
  // The glyph above the caption (48 x 48) instead of beside it.
  void setGlyphAbove(bool above) { setProp("glyphAbove", above); }
  // Grouped toggle buttons: buttons of one group name, one pressed at a time.
  void setToggleGroup(std::string group) { setProp("toggleGroup", std::move(group)); }
  void setPressed(bool pressed) { setProp("pressed", pressed); }
  std::function<void()> OnClick;
  // Runs the click handler as if the user clicked.
  void click();
  void dispatch(const std::string& event, const Json& params) override;
};

class Image : public Control {
 public:
  Image(Control* parent, std::string name) : Control(parent, "image", std::move(name)) {}
  void setUrl(std::string url) { setProp("url", std::move(url)); }
  // Shows PNG bytes (sent as a data URL).
  void setPng(const std::string& png);
  void setStretch(bool stretch) { setProp("stretch", stretch); }
  void setCenter(bool center) { setProp("center", center); }
  std::function<void()> OnClick;
  void dispatch(const std::string& event, const Json& params) override;
};

class ToolButton : public Control {
 public:
  ToolButton(Control* parent, std::string name) : Control(parent, "toolbutton", std::move(name)) {}
  void setCaption(std::string caption) { setProp("caption", std::move(caption)); }
  std::string caption() const;
  void setImageIndex(int index) { setProp("imageIndex", index); }
  void setSeparator(int width) { setProp("separator", width); }
  std::function<void()> OnClick;
  void click();
  void dispatch(const std::string& event, const Json& params) override;
};

// A tool bar of ToolButtons with an image list (URLs of the pictures).
class ToolBar : public Control {
 public:
  ToolBar(Control* parent, std::string name) : Control(parent, "toolbar", std::move(name)) {}
  void setImages(std::vector<std::string> urls);
  void setButtonSize(int width, int height);
};

class TabSheet;

// Tabs holding frames; tabs may be closable by the user.
class PageControl : public Control {
 public:
  PageControl(Control* parent, std::string name) : Control(parent, "pages", std::move(name)) {}
  TabSheet* addTab(const std::string& caption, bool closable);
  std::vector<TabSheet*> tabs() const;
  void setActiveTab(TabSheet* tab);
  TabSheet* activeTab() const;
  // Closes a tab (destroying its frame), as the user's close control does.
  void closeTab(TabSheet* tab);
  void dispatch(const std::string& event, const Json& params) override;

 private:
  int nextTab_ = 1;
};

class TabSheet : public Control {
 public:
  TabSheet(Control* parent, std::string name) : Control(parent, "tab", std::move(name)) {}
  void setCaption(std::string caption) { setProp("caption", std::move(caption)); }
  std::string caption() const;
  void setClosable(bool closable) { setProp("closable", closable); }
};

// A browser-side timer: while enabled, the browser raises its event every
// `interval` ms, one request at a time.
class Timer : public Control {
 public:
  Timer(Control* parent, std::string name) : Control(parent, "timer", std::move(name)) {
    setProp("interval", 1000);
    setProp("enabled", false);
  }
  void setInterval(int ms) { setProp("interval", ms); }
  int interval() const;
  void setEnabled(bool enabled) { Control::setEnabled(enabled); }
  bool enabled() const;
  std::function<void()> OnTimer;
  void dispatch(const std::string& event, const Json& params) override;
};

class URLFrame : public Control {
 public:
  URLFrame(Control* parent, std::string name) : Control(parent, "urlframe", std::move(name)) {}
  void setUrl(std::string url) { setProp("url", std::move(url)); }
};

}  // namespace orva::ui
