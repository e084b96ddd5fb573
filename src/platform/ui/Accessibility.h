// Accessible names of controls: the name a screen reader says for a control
// whose caption does not name it (an icon-only button, a picture that carries
// meaning, an input with no field label, a window without a title). The
// browser puts it on the element that takes the focus (aria-label; a
// picture's alt text; a window's dialog name).
//
// Same ownership and threading as Control: call it while building a screen,
// from the requests of the control's session.
#pragma once

#include <string>
#include <utility>

#include "platform/ui/Control.h"

namespace orva::ui {

inline void setAccessibleName(Control& control, std::string name) {
  control.setProp("accessibleName", std::move(name));
}

}  // namespace orva::ui
