// The discharges page of the exits and discharges screen (TfrmDescargas):
// the pairing of exported quantities with the imported quantities they
// discharge, which the database computes into the user's scratch table
// "tmp_ConsSATDesc" + login. A staged view: it gives only its parameters,
// statements and columns to TStagedViewFrame.
//
// Owned by its TfrmDescargas; same threading as TStagedViewFrame.
#pragma once

#include <string>

#include "views/TStagedViewFrame.h"

namespace orva::views {

class DescargasPage : public TStagedViewFrame {
 public:
  DescargasPage(ui::Control* parent, std::string name);

  static StagedViewParams params();
  // The report export's batch statement (":ps", ":last"): every scratch row
  // after the key, under the filter, descriptions without commas and line
  // breaks.
  static std::string reportStatement(const std::string& table, const std::string& conditions);
  // A free-text column without commas, CR and LF (the report lines are not
  // quoted by every reader).
  static std::string sinComasNiSaltos(const std::string& column);

  ui::Grid* dbgDescargas;
};

}  // namespace orva::views
