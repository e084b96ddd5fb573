/*
 * Builds the main window from the kButtons table: one tool bar button per entry, each wired to a
 * handler that looks up its entry by name and passes the class name and tab caption to
 * AbrirPantalla. AbrirPantalla reuses an open tab with that caption or builds a registered frame
 * in a new tab. Showing the window fills the title from the session module's company query.
 * Closing it drops the user's scratch tables through the module's main connection. The constructor
 * calls UniFormCreate last, because that method colours the tool bar and needs it to exist.
 */
#include "shell/TMainForm.h"

#include "platform/ui/ServerModuleBase.h"
#include "platform/ui/Session.h"
#include "session/ModuleFiles.h"
#include "session/TUniMainModule.h"
#include "shell/Images.h"

namespace orva::shell {
namespace {

// One tool bar entry. A null caption marks a separator, whose class and tab caption are null and
// whose image index is -1.
struct ToolButtonSpec {
  const char* name;
  const char* caption;  // null: separator
  int imageIndex;
  const char* className;
  const char* tabCaption;
};

// The order here is the order on the tool bar, and imageIndex does not follow it: "Activo Fijo" is
// the eighth entry and uses picture 3. Every name bound in the constructor must be present here,
// or spec() throws.
const ToolButtonSpec kButtons[] = {
    {"UniToolButton2", "Contribuyente", 0, "TfrmEmpresa", "Datos del Contribuyente"},
    {"UniToolButton3", "Productos", 1, "TfrmProductos", "Catálogo del Productos"},
    {"UniToolButton1", "Materiales", 2, "TfrmMateriales", "Catálogo del Materiales"},
    {"UniToolButton9", nullptr, -1, nullptr, nullptr},
    {"UniToolButton8", "Entradas", 4, "TfrmEntradas", "Información Aduanera de Entradas"},
    {"btnSalidas", "Salidas", 5, "TfrmDescargas", "Información Aduanera de Salidas"},
    {"btnMatUtilizado", "Mat. Utilizados", 6, "TfrmMatUtilizado", "Módulo de Mat. Utilizado"},
    {"UniToolButton5", "Activo Fijo", 3, "TfrmActivoFijo", "Módulo de Activo Fijo"},
    {"UniToolButton10", nullptr, -1, nullptr, nullptr},
    {"UniToolButton4", "Reportes", 7, "TfrmReportes", "Módulo de Reportes"},
};

// Linear search by button name. An unknown name throws std::logic_error, so each click handler
// depends on its name being in kButtons.
const ToolButtonSpec& spec(const char* name) {
  for (const auto& b : kButtons)
    if (std::string_view(b.name) == name) return b;
  throw std::logic_error("botón desconocido");
}

// Gives empty text when the query is closed or has no such field, so a title line can still be
// built before the company record is open.
std::string fieldText(db::Query& query, const char* field) {
  if (!query.active()) return {};
  db::Field* f = query.findField(field);
  return f ? f->asString() : std::string();
}

}  // namespace

TMainForm::TMainForm(ui::Session& session, session::TUniMainModule& module)
    : ui::Form(session, "MainForm"), module_(module) {
  setCaption("ORVA Pradel 24");
  setBounds(0, 0, 1002, 639);
  setClosable(true);
  setProp("maximized", true);

  UniToolBar1 = add<ui::ToolBar>("UniToolBar1");
  UniToolBar1->setAlign(ui::Align::Top);
  UniToolBar1->setHeight(91);
  UniToolBar1->setProp("color", "#EBEBEB");
  UniToolBar1->setButtonSize(92, 85);
  std::vector<std::string> images;
  // One picture URL per index 0 .. kToolbarIconCount - 1; each button's imageIndex selects from
  // this list.
  for (int i = 0; i < kToolbarIconCount; ++i) images.push_back(session::toolbarPictureUrl(i));
  UniToolBar1->setImages(std::move(images));
  for (const auto& b : kButtons) {
    auto* button = UniToolBar1->add<ui::ToolButton>(b.name);
    // A separator gets an 8-pixel width and no caption, image or handler.
    if (!b.caption) {
      button->setSeparator(8);
      continue;
    }
    button->setCaption(b.caption);
    button->setImageIndex(b.imageIndex);
    // The hint is the tab caption, which is the same text AbrirPantalla searches the open tabs by.
    button->setHint(b.tabCaption);
  }
  // The cast assumes the name was added as a button by the loop above.
  auto bind = [this](const char* name, void (TMainForm::*handler)()) {
    static_cast<ui::ToolButton*>(UniToolBar1->findByName(name))->OnClick = [this, handler] { (this->*handler)(); };
  };
  bind("UniToolButton2", &TMainForm::UniToolButton2Click);
  bind("UniToolButton3", &TMainForm::UniToolButton3Click);
  bind("UniToolButton1", &TMainForm::UniToolButton1Click);
  bind("UniToolButton8", &TMainForm::UniToolButton8Click);
  bind("btnSalidas", &TMainForm::btnSalidasClick);
  bind("btnMatUtilizado", &TMainForm::btnMatUtilizadoClick);
  bind("UniToolButton5", &TMainForm::UniToolButton5Click);
  bind("UniToolButton4", &TMainForm::UniToolButton4Click);

  UniPageControlPantallas = add<ui::PageControl>("UniPageControlPantallas");
  UniPageControlPantallas->setAlign(ui::Align::Client);

  OnShow = [this] { UniFormShow(); };
  OnClose = [this] { UniFormClose(); };
  UniFormCreate();
}

void TMainForm::UniFormCreate() {
  session().setPageTitle("ORVA Pradel 24 (Apartado C)");
  UniToolBar1->setColor(module_.Color);
}

std::string TMainForm::titleLine(const std::string& database, const std::string& razon, const std::string& rfc,
                                 const std::string& immex, const std::string& version) {
  // Example: ("BD1", "Razon", "R1", "I1", "2.0") gives "... [Nombre BD:BD1, Razon, RFC: R1, IMMEX:
  // I1], Versión: 2.0".
  return "ORVA Pradel 24 (Apartado C) [Nombre BD:" + database + ", " + razon + ", RFC: " + rfc + ", IMMEX: " + immex +
         "], Versión: " + version;
}

void TMainForm::UniFormShow() {
  db::Query& empresa = module_.qryCa_Empresa;
  setCaption(titleLine(module_.FDataBase, fieldText(empresa, "Cli_Razon"), fieldText(empresa, "RFC"),
                       fieldText(empresa, "IMMEX"), session::moduleVersion()));
}

std::string TMainForm::quoteName(const std::string& name) {
  // Example: "a]b" gives "[a]]b]". Doubling the bracket keeps a name that contains ']' from
  // closing the quoted identifier early.
  std::string out = "[";
  for (char c : name) {
    out.push_back(c);
    if (c == ']') out.push_back(']');
  }
  out.push_back(']');
  return out;
}

void TMainForm::dropScratchTable(const std::string& prefix, const std::string& login) {
  const std::string table = prefix + login;
  db::Query exists(&module_.aCnnITMain);
  // The table name is bound as a parameter for the existence check. DROP TABLE cannot take a
  // parameter, so the drop below quotes the name with quoteName instead.
  exists.setSQL("SELECT COUNT(*) AS Existe FROM sys.tables WHERE name = :Tabla");
  exists.paramByName("Tabla").setAsString(table);
  exists.open();
  // If no table has that name, there is nothing to drop.
  if (exists.fieldByName("Existe").asInt64() == 0) return;
  exists.close();
  // FDQuery is shared across the session, so it is closed before its statement is replaced.
  module_.FDQuery.close();
  module_.FDQuery.setSQL("DROP TABLE " + quoteName(table));
  module_.FDQuery.execSQL();
}

void TMainForm::UniFormClose() {
  db::Query& users = module_.qryCa_UsuarioLogin;
  // The scratch table names end in the login, so without a loaded user row there is nothing to
  // clean up.
  if (!users.active() || users.eof()) return;  // nobody signed in on this window
  const std::string login = users.fieldByName("Usu_Login").asString();
  // Example: for login "u1" this checks for tmp_ConsSATDescu1 and, if it exists, runs DROP TABLE
  // [tmp_ConsSATDescu1].
  dropScratchTable("tmp_ConsSATDesc", login);
  dropScratchTable("tmp_ConsSATBom", login);
}

void TMainForm::AbrirPantalla(const std::string& className, const std::string& caption) {
  // An empty class name opens nothing.
  if (className.empty()) return;
  for (ui::TabSheet* tab : UniPageControlPantallas->tabs()) {
    // Open tabs are matched by caption, so a second click on the same button activates the
    // existing tab instead of building another frame.
    if (tab->caption() == caption) {
      UniPageControlPantallas->setActiveTab(tab);
      return;
    }
  }
  // For a class with no registration, the user gets a message with the caption HTML-escaped, and
  // no tab is added.
  if (!ui::isFrameClassRegistered(className)) {
    session().showMessage("La pantalla «" + ui::htmlEscape(caption) + "» todavía no está disponible en este servidor.");
    return;
  }
  // The tab is created and activated first because it is the new frame's parent. Its caption is
  // then replaced by the frame's hint.
  ui::TabSheet* tab = UniPageControlPantallas->addTab(caption, true);
  UniPageControlPantallas->setActiveTab(tab);
  try {
    ui::Frame* frame = ui::createFrame(className, tab);
    tab->setCaption(frame->hint());
  } catch (...) {
    // A screen that fails while being created leaves no empty tab behind.
    UniPageControlPantallas->closeTab(tab);
    throw;
  }
}

// Each click handler passes its own entry's class name and tab caption from kButtons, looking the
// entry up by name twice.
void TMainForm::UniToolButton2Click() {
  AbrirPantalla(spec("UniToolButton2").className, spec("UniToolButton2").tabCaption);
}
void TMainForm::UniToolButton3Click() {
  AbrirPantalla(spec("UniToolButton3").className, spec("UniToolButton3").tabCaption);
}
void TMainForm::UniToolButton1Click() {
  AbrirPantalla(spec("UniToolButton1").className, spec("UniToolButton1").tabCaption);
}
void TMainForm::UniToolButton8Click() {
  AbrirPantalla(spec("UniToolButton8").className, spec("UniToolButton8").tabCaption);
}
void TMainForm::btnSalidasClick() {
  AbrirPantalla(spec("btnSalidas").className, spec("btnSalidas").tabCaption);
}
void TMainForm::btnMatUtilizadoClick() {
  AbrirPantalla(spec("btnMatUtilizado").className, spec("btnMatUtilizado").tabCaption);
}
void TMainForm::UniToolButton5Click() {
  AbrirPantalla(spec("UniToolButton5").className, spec("UniToolButton5").tabCaption);
}
void TMainForm::UniToolButton4Click() {
  AbrirPantalla(spec("UniToolButton4").className, spec("UniToolButton4").tabCaption);
}

// Returns nullptr when no session runs on this thread, or when the session's form is not a
// TMainForm.
TMainForm* MainForm() {
  ui::Session* s = ui::currentSession();
  return s ? dynamic_cast<TMainForm*>(s->form()) : nullptr;
}

}  // namespace orva::shell
