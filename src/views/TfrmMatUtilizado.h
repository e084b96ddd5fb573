// The materials-used view: for the export invoices of a chosen period, the
// materials each exported part consumed by its bill of materials, one row
// per invoice line, level and component. The procedures fill the user's
// scratch table "tmp_ConsSATBom" + login; the view pages through it.
//
// Same ownership and threading as TStagedViewFrame.
#pragma once

#include <string>

#include "views/TStagedViewFrame.h"

namespace orva::views {

class TfrmMatUtilizado : public TStagedViewFrame {
 public:
  TfrmMatUtilizado(ui::Control* parent, std::string name);

  static StagedViewParams params();
  // The report export's batch statement: rows equal in every grouped column
  // once, under the greatest Consecutivo of the group.
  static std::string reportStatement(const std::string& table, const std::string& conditions);

  ui::Grid* dbgMatUtilizado;
};

}  // namespace orva::views
