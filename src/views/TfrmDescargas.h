// The exits and discharges screen: two independent views behind a switch of
// two toggle buttons on the left ("Salidas", "Descargas"), one always down.
// The exits page is a direct-load view (SalidasPage), the discharges page a
// staged view (DescargasPage); each keeps its own period, rows, filters and
// page when the user switches, and a switch loads or clears nothing.
//
// Created by the main window in a tab ("Información Aduanera de Salidas") and
// destroyed with it; used by its session's requests only. The reports screen
// brings the discharges page to the front with ShowDescargasTab.
#pragma once

#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "views/DescargasPage.h"
#include "views/SalidasPage.h"

namespace orva::views {

class TfrmDescargas : public ui::Frame {
 public:
  TfrmDescargas(ui::Control* parent, std::string name);

  void btnSalidasClick();
  void btnDescargasClick();
  // Shows the discharges page with "Descargas" down and "Salidas" up, in the
  // browser too; loads nothing.
  void ShowDescargasTab();

  ui::Panel* UniPanel5;
  ui::Button* btnSalidas;
  ui::Button* btnDescargas;
  // Holds the two pages; only the active one is visible (no tab headers).
  ui::Panel* UniPageControl1;
  SalidasPage* TabSalidas;
  DescargasPage* TabDescargas;
};

}  // namespace orva::views
