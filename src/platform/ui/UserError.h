// A failure whose text is meant for the person at the browser: it names no
// server path, statement or other detail of the server, so the framework's
// error box shows it as it is (every other failure shows only a reference to
// the server's log). Thrown from handlers on any session's thread.
#pragma once

#include <stdexcept>

namespace orva::ui {

class UserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace orva::ui
