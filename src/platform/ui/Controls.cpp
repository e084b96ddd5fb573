/*
 * Gives each ordinary control typed setters and getters over Control's property map, and turns
 * browser events into its typed handlers. Input controls take what the user typed through
 * applyValue, which keeps it with storeValue so it is not sent back to the browser. Each dispatch
 * override runs its own handler first and then Control::dispatch, so a handler bound with on()
 * still sees the event. Getters fall back to an empty string, 0, -1 or false when a property is
 * missing or holds another JSON type.
 */
#include "platform/ui/Controls.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/crypto/Cipher.h"
#include "platform/ui/Session.h"

namespace orva::ui {
namespace {

std::string stringProp(const Control& c, const std::string& key) {
  const Json& v = c.prop(key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

void fieldLabel(Control& c, std::string label, int labelWidth) {
  c.setProp("fieldLabel", std::move(label));
  // A width of 0 or less leaves any label width already set.
  if (labelWidth > 0) c.setProp("labelWidth", labelWidth);
}

void storeQuietly(Control& c, const std::string& key, const Json& value) {
  c.storeValue(key, value);
}

}  // namespace

std::string Label::caption() const {
  return stringProp(*this, "caption");
}

std::string Edit::text() const {
  return stringProp(*this, "text");
}
void Edit::setFieldLabel(std::string label, int labelWidth) {
  fieldLabel(*this, std::move(label), labelWidth);
}
void Edit::applyValue(const Json& value) {
  if (value.is_string()) storeQuietly(*this, "text", value);
}
void Edit::dispatch(const std::string& event, const Json& params) {
  if (event == "keypress" && OnKeyPress) {
    // A missing "key" reads as 0; the number is narrowed to char.
    char key = static_cast<char>(params.value("key", 0));
    OnKeyPress(key);
  } else if (event == "change" && OnChange) {
    OnChange();
  }
  Control::dispatch(event, params);
}

void ComboBox::setItems(std::vector<std::string> items) {
  setProp("items", items);
}
std::vector<std::string> ComboBox::items() const {
  const Json& v = prop("items");
  return v.is_array() ? v.get<std::vector<std::string>>() : std::vector<std::string>();
}
void ComboBox::selectText(const std::string& text) {
  auto list = items();
  int index = -1;
  // With duplicate items the last match wins. A text that matches no item gives index -1 and
  // clears the text: with items {"A","B"}, "B" gives index 1.
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == text) index = static_cast<int>(i);
  setProp("itemIndex", index);
  setProp("text", index >= 0 ? text : std::string());
}
std::string ComboBox::text() const {
  return stringProp(*this, "text");
}
int ComboBox::itemIndex() const {
  const Json& v = prop("itemIndex");
  return v.is_number() ? v.get<int>() : -1;
}
void ComboBox::setFieldLabel(std::string label, int labelWidth) {
  fieldLabel(*this, std::move(label), labelWidth);
}
void ComboBox::applyValue(const Json& value) {
  // The typed text is kept even when it matches no item, and itemIndex is then stored as -1.
  if (value.is_string()) {
    storeQuietly(*this, "text", value);
    auto list = items();
    int index = -1;
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i] == value.get<std::string>()) index = static_cast<int>(i);
    storeQuietly(*this, "itemIndex", index);
  }
}
void ComboBox::dispatch(const std::string& event, const Json& params) {
  if (event == "change") {
    // The new text is stored before OnChange runs, so the handler reads it through text() and
    // itemIndex().
    if (params.contains("text")) applyValue(params["text"]);
    if (OnChange) OnChange();
  }
  Control::dispatch(event, params);
}

void DatePicker::setDate(const calendar::Ymd& date) {
  setProp("value", calendar::formatIsoDate(date.year, date.month, date.day));
}
std::optional<calendar::Ymd> DatePicker::date() const {
  std::string v = stringProp(*this, "value");
  if (v.empty()) return std::nullopt;
  return calendar::parseIsoDate(v);
}
void DatePicker::setFieldLabel(std::string label, int labelWidth) {
  fieldLabel(*this, std::move(label), labelWidth);
}
void DatePicker::applyValue(const Json& value) {
  // Only well-formed dates are kept; anything else counts as no date.
  if (value.is_string()) {
    std::string v = value.get<std::string>();
    storeQuietly(*this, "value", calendar::parseIsoDate(v) ? v : std::string());
  }
}
void DatePicker::dispatch(const std::string& event, const Json& params) {
  if (event == "change" && OnChange) OnChange();
  Control::dispatch(event, params);
}

bool CheckBox::checked() const {
  const Json& v = prop("checked");
  return v.is_boolean() && v.get<bool>();
}
void CheckBox::applyValue(const Json& value) {
  if (value.is_boolean()) storeQuietly(*this, "checked", value);
}
void CheckBox::dispatch(const std::string& event, const Json& params) {
  if (event == "change" && OnChange) OnChange();
  Control::dispatch(event, params);
}

int SpinEdit::value() const {
  const Json& v = prop("value");
  return v.is_number() ? v.get<int>() : 0;
}
void SpinEdit::setRange(int min, int max) {
  setProp("min", min);
  setProp("max", max);
}
void SpinEdit::setFieldLabel(std::string label, int labelWidth) {
  fieldLabel(*this, std::move(label), labelWidth);
}
void SpinEdit::applyValue(const Json& value) {
  // Only JSON integers are kept; 3.5 or "3" leave the value as it was.
  if (value.is_number_integer()) storeQuietly(*this, "value", value);
}

std::string Button::caption() const {
  return stringProp(*this, "caption");
}
// Runs OnClick whether or not the button is enabled; only dispatch checks enabled().
void Button::click() {
  if (OnClick) OnClick();
}
void Button::dispatch(const std::string& event, const Json& params) {
  // A disabled button ignores clicks, whatever the browser sent.
  if (event == "click" && enabled()) click();
  Control::dispatch(event, params);
}

void Image::setPng(const std::string& png) {
  // The PNG bytes are base64-encoded into a data URL, so the picture travels inside the property
  // itself.
  setProp("url", "data:image/png;base64," + crypto::base64Encode(png));
}
void Image::dispatch(const std::string& event, const Json& params) {
  if (event == "click" && OnClick) OnClick();
  Control::dispatch(event, params);
}

std::string ToolButton::caption() const {
  return stringProp(*this, "caption");
}
void ToolButton::click() {
  if (OnClick) OnClick();
}
void ToolButton::dispatch(const std::string& event, const Json& params) {
  if (event == "click" && enabled()) click();
  Control::dispatch(event, params);
}

void ToolBar::setImages(std::vector<std::string> urls) {
  setProp("images", urls);
}
void ToolBar::setButtonSize(int width, int height) {
  setProp("buttonWidth", width);
  setProp("buttonHeight", height);
}

TabSheet* PageControl::addTab(const std::string& caption, bool closable) {
  // nextTab_ only grows, so names stay unique after tabs close: the first two tabs are Tab1 and
  // Tab2, and the next one after closing Tab2 is Tab3.
  TabSheet* tab = add<TabSheet>("Tab" + std::to_string(nextTab_++));
  tab->setCaption(caption);
  tab->setClosable(closable);
  return tab;
}
std::vector<TabSheet*> PageControl::tabs() const {
  std::vector<TabSheet*> out;
  for (const auto& c : children())
    if (auto* t = dynamic_cast<TabSheet*>(c.get())) out.push_back(t);
  return out;
}
void PageControl::setActiveTab(TabSheet* tab) {
  setProp("active", tab ? tab->id() : std::string());
}
TabSheet* PageControl::activeTab() const {
  // The active tab is stored by id. An id that matches no current tab, such as a removed one,
  // gives nullptr.
  std::string id = stringProp(*this, "active");
  for (TabSheet* t : tabs())
    if (t->id() == id) return t;
  return nullptr;
}
void PageControl::closeTab(TabSheet* tab) {
  // Must be read before removeChild: afterwards the stored id matches no tab and the check would
  // fail. The last remaining tab then becomes active, or none at all.
  bool wasActive = activeTab() == tab;
  removeChild(tab);
  if (wasActive) {
    auto rest = tabs();
    setActiveTab(rest.empty() ? nullptr : rest.back());
  }
}
void PageControl::dispatch(const std::string& event, const Json& params) {
  if (event == "change") {
    Control* tab = session().findControl(params.value("active", ""));
    if (auto* t = dynamic_cast<TabSheet*>(tab); t && t->parent() == this) {
      // Only a TabSheet of this control is accepted. storeValue is used because the browser
      // already shows the new tab.
      storeValue("active", t->id());
    }
  } else if (event == "closetab") {
    Control* tab = session().findControl(params.value("tab", ""));
    // The tab's closable property must be exactly true; closeTab may then choose a new active tab.
    if (auto* t = dynamic_cast<TabSheet*>(tab); t && t->parent() == this && t->prop("closable") == true) closeTab(t);
  }
  Control::dispatch(event, params);
}

std::string TabSheet::caption() const {
  return stringProp(*this, "caption");
}

int Timer::interval() const {
  const Json& v = prop("interval");
  return v.is_number() ? v.get<int>() : 0;
}
bool Timer::enabled() const {
  // Reads the same property as Control::enabled, which the constructor sets to false, so a new
  // timer ignores its event until setEnabled(true).
  return Control::enabled();
}
void Timer::dispatch(const std::string& event, const Json& params) {
  // A timer switched off on the server ignores a firing already on its way.
  if (event == "timer" && enabled() && OnTimer) OnTimer();
  Control::dispatch(event, params);
}

}  // namespace orva::ui
