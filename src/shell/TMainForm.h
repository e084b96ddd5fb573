// The main window: a tool bar whose buttons open the system's screens in
// closable tabs, and the title line with database, company and version.
// Closing it drops the user's scratch tables and ends the session.
//
// Owned by its session; used by that session's requests only.
#pragma once

#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

namespace orva::session {
class TUniMainModule;
}

namespace orva::shell {

class TMainForm : public ui::Form {
 public:
  TMainForm(ui::Session& session, session::TUniMainModule& module);

  void UniFormCreate();
  void UniFormShow();
  void UniFormClose();
  void UniToolButton2Click();
  void UniToolButton3Click();
  void UniToolButton1Click();
  void UniToolButton8Click();
  void btnSalidasClick();
  void btnMatUtilizadoClick();
  void UniToolButton5Click();
  void UniToolButton4Click();

  // Opens the screen of class `className` in a new tab captioned by the
  // screen's hint, or activates the tab captioned `caption` if one is open.
  void AbrirPantalla(const std::string& className, const std::string& caption);

  // The title line for a database name and the company's values.
  static std::string titleLine(const std::string& database, const std::string& razon, const std::string& rfc,
                               const std::string& immex, const std::string& version);
  // A quoted identifier: "[" + name with "]" doubled + "]".
  static std::string quoteName(const std::string& name);

  ui::ToolBar* UniToolBar1;
  ui::PageControl* UniPageControlPantallas;

 private:
  void dropScratchTable(const std::string& prefix, const std::string& login);

  session::TUniMainModule& module_;
};

// The session's main window, or nullptr before the sign-in.
TMainForm* MainForm();

}  // namespace orva::shell
