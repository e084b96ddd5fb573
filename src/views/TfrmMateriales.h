// The catalogue of materials: the parts of every type but products, equipment, tools, machinery, spare parts and
// containers (and parts without a type), from every company database.
//
// Same ownership and threading as TDataViewFrame.
#pragma once

#include <string>

#include "views/TPartCatalogFrame.h"

namespace orva::views {

class TfrmMateriales : public TPartCatalogFrame {
 public:
  TfrmMateriales(ui::Control* parent, std::string name);

  // The part-type condition of the statement.
  static const char* const kTipoParte;

  ui::Grid* dbgMateriales;
  void dbgMaterialesColumnFilter() { view_.columnFilter(); }
  void dbgMaterialesClearFilters() { view_.clearFilters(); }
  void dbgMaterialesColumnSort(const std::string& field, bool ascending) { view_.columnSort(field, ascending); }
};

}  // namespace orva::views
