// The catalogue of products: the parts of type 'PT' and 'SUB', from every company database.
//
// Same ownership and threading as TDataViewFrame.
#pragma once

#include <string>

#include "views/TPartCatalogFrame.h"

namespace orva::views {

class TfrmProductos : public TPartCatalogFrame {
 public:
  TfrmProductos(ui::Control* parent, std::string name);

  // The part-type condition of the statement.
  static const char* const kTipoParte;

  ui::Grid* dbgProductos;
  void dbgProductosColumnFilter() { view_.columnFilter(); }
  void dbgProductosClearFilters() { view_.clearFilters(); }
  void dbgProductosColumnSort(const std::string& field, bool ascending) { view_.columnSort(field, ascending); }
};

}  // namespace orva::views
