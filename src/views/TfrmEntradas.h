// The entries view: the company's import declarations paid in a chosen
// period, one row per declaration, from every company database; leaves out
// rectified and cancelled declarations, equipment and the keys of goods that
// other screens follow.
//
// Same ownership and threading as TDataViewFrame.
#pragma once

#include <string>

#include "views/TDataViewFrame.h"

namespace orva::views {

class TfrmEntradas : public TDataViewFrame {
 public:
  TfrmEntradas(ui::Control* parent, std::string name);

  // The outer select list handed to EnunciadoSQL.
  static const char* const kSelect;
  // The statement for one database ("@NOMBREBD") over the payment dates
  // from `inicio` to `fin` (both days included, at 00:00).
  static std::string consulta(const db::DateTime& inicio, const db::DateTime& fin);
  // Months back that the default start may reach.
  static constexpr int kMesesAtras = 60;
  // Filter, export and report settings of the grid.
  static DataViewGridParams gridParams();

  std::string SQL;
  std::string Select;
  std::string SQLConsulta;

  ui::Grid* dbgEntradas;
  void dbgEntradasColumnFilter() { view_.columnFilter(); }
  void dbgEntradasClearFilters() { view_.clearFilters(); }
  void dbgEntradasColumnSort(const std::string& field, bool ascending) { view_.columnSort(field, ascending); }

 protected:
  void cargar() override;
  std::string logText() const override;

 private:
  GridArea area_;
  DataViewGrid view_;
};

}  // namespace orva::views
