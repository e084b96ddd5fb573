// Forms (the session's windows: the login form, the main window, modal
// windows over them) and frames (screens placed in a tab of the main window).
//
// A form is the root of a control tree; the session owns it (as its current
// form, or on its stack of modal windows, Session::showModal). A
// frame is a control owned by its tab. Both are used by their session's
// requests only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Control.h"

namespace orva::ui {

enum class ModalResult { None, Ok, Cancel };

class Form : public Control {
 public:
  Form(Session& session, std::string name);

  void setCaption(std::string caption) { setProp("caption", std::move(caption)); }
  std::string caption() const;
  // A close control in the title bar. The current form counts as closable
  // unless set otherwise; a modal window only when set.
  void setClosable(bool closable) { setProp("closable", closable); }
  // The window's size given as its client area: the title bar and border
  // come on top of it.
  void setClientSize(int width, int height);
  // Without a title bar the window shows no caption and no close control.
  // Default: shown.
  void setTitleBar(bool shown) { setProp("titleBar", shown); }
  // The user may resize the window in the browser (a grip at its corner).
  // Default: not.
  void setResizable(bool resizable) { setProp("resizable", resizable); }

  // Closes the form with a result; the session decides what comes next (the
  // login form's OK opens the main window; closing the main window ends the
  // session). OnClose runs first.
  void close(ModalResult result);
  ModalResult modalResult() const { return result_; }

  // Called by Session::showModal just before the window is shown; a failure
  // here leaves it unshown.
  std::function<void()> OnBeforeShow;
  // Called once after the form is put on screen (the session runs it).
  std::function<void()> OnShow;
  std::function<void()> OnClose;
  void dispatch(const std::string& event, const Json& params) override;

 private:
  ModalResult result_ = ModalResult::None;
};

class Frame : public Control {
 public:
  Frame(Control* parent, std::string name) : Control(parent, "frame", std::move(name)) { setAlign(Align::Client); }
};

// Creates a frame of a registered class inside `parent`.
using FrameFactory = std::function<Frame*(Control* parent)>;

// Registers a screen class under its name (done once at module load).
void registerFrameClass(const std::string& className, FrameFactory factory);

template <class T>
void registerFrameClass(const std::string& className) {
  registerFrameClass(className, [className](Control* parent) -> Frame* { return parent->add<T>(className); });
}

// Creates a frame of the class registered as `className` inside `parent`;
// nullptr when no such class is registered.
Frame* createFrame(const std::string& className, Control* parent);
bool isFrameClassRegistered(const std::string& className);

}  // namespace orva::ui
