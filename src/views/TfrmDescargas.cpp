/*
 * Builds the exits and discharges screen: a 168-wide left panel with two toggle buttons, and a
 * client-aligned panel holding both pages. Each click handler shows its page, hides the other and
 * sets both buttons' pressed state. The constructor ends on the exits page. ShowDescargasTab also
 * sends scripts so the buttons in the browser match the server-side state.
 */
#include "views/TfrmDescargas.h"

#include "platform/ui/Session.h"
#include "session/ModuleFiles.h"
#include "session/TUniMainModule.h"

namespace orva::views {
namespace {

// Tool bar pictures that stand for the two pages: exits (arrow out of a
// warehouse) and discharges (stacked sheets).
constexpr int kIconoSalidas = 5;
constexpr int kIconoDescargas = 2;

std::string icono(int index) {
  return session::toolbarPictureUrl(index);
}

}  // namespace

TfrmDescargas::TfrmDescargas(ui::Control* parent, std::string name) : ui::Frame(parent, std::move(name)) {
  setHint("Información Aduanera de Salidas");
  UniPanel5 = add<ui::Panel>("UniPanel5");
  UniPanel5->setAlign(ui::Align::Left);
  UniPanel5->setWidth(168);
  // Without a main module for the session, the panel keeps its default color.
  if (session::TUniMainModule* m = session::UniMainModule()) UniPanel5->setColor(m->Color);
  // Buttons are 76 high at tops 12 and 96, leaving an 8-pixel gap. Sharing toggle group "1" makes
  // them act as a pair.
  auto boton = [this](const char* name, const char* caption, int icon, int top) {
    ui::Button* b = UniPanel5->add<ui::Button>(name);
    b->setBounds(8, top, 152, 76);
    b->setCaption(caption);
    b->setGlyph(icono(icon));
    b->setGlyphAbove(true);
    b->setToggleGroup("1");
    return b;
  };
  btnSalidas = boton("btnSalidas", "Salidas", kIconoSalidas, 12);
  btnDescargas = boton("btnDescargas", "Descargas", kIconoDescargas, 96);
  btnSalidas->OnClick = [this] { btnSalidasClick(); };
  btnDescargas->OnClick = [this] { btnDescargasClick(); };

  UniPageControl1 = add<ui::Panel>("UniPageControl1");
  UniPageControl1->setAlign(ui::Align::Client);
  TabSalidas = UniPageControl1->add<SalidasPage>("TabSalidas");
  TabDescargas = UniPageControl1->add<DescargasPage>("TabDescargas");
  // Starts with the exits page shown and its button down.
  btnSalidasClick();
}

void TfrmDescargas::btnSalidasClick() {
  TabSalidas->setVisible(true);
  TabDescargas->setVisible(false);
  btnSalidas->setPressed(true);
  btnDescargas->setPressed(false);
}

void TfrmDescargas::btnDescargasClick() {
  TabDescargas->setVisible(true);
  TabSalidas->setVisible(false);
  btnDescargas->setPressed(true);
  btnSalidas->setPressed(false);
}

void TfrmDescargas::ShowDescargasTab() {
  // click() runs the button's handler. The pressed states are then set again on the server and,
  // through addScript, in the browser.
  btnDescargas->click();
  btnSalidas->setPressed(false);
  btnDescargas->setPressed(true);
  session().addScript(btnSalidas->JSName() + ".setPressed(false);");
  session().addScript(btnDescargas->JSName() + ".setPressed(true);");
}

}  // namespace orva::views
