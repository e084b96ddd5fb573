// The fixed-assets view: the declaration lines of fixed assets in a chosen
// period, from every company database, in two grids that one load fills:
// "Entradas" (import lines of assets and equipment) and "Salidas" (export
// lines of equipment, and imports under key 'F5'). Each grid has its own
// filters, sort and exports.
//
// Same ownership and threading as TDataViewFrame.
#pragma once

#include <string>

#include "views/TDataViewFrame.h"

namespace orva::views {

class TfrmActivoFijo : public TDataViewFrame {
 public:
  TfrmActivoFijo(ui::Control* parent, std::string name);

  // Outer select lists handed to EnunciadoSQL.
  static const char* const kSelect;
  static const char* const kSelectSal;
  // Statements for one database ("@NOMBREBD") over the payment dates from
  // `inicio` to `fin` (both days included, at 00:00).
  static std::string consulta(const db::DateTime& inicio, const db::DateTime& fin);
  static std::string consultaSal(const db::DateTime& inicio, const db::DateTime& fin);
  // The condition every filtered statement of both grids carries.
  static const char* const kCondicionBase;

  std::string SQL, Select, SQLConsulta;
  std::string SQLSal, SelectSal, SQLConsultaSal;

  ui::PageControl* UniPageControl1;
  ui::TabSheet* tabEntradas;
  ui::TabSheet* tabSalidas;
  ui::Grid* dbgEntradas;
  ui::Grid* dbgSalidas;

  void dbgEntradasColumnFilter() { entradas_.columnFilter(); }
  void dbgEntradasClearFilters() { entradas_.clearFilters(); }
  void dbgEntradasColumnSort(const std::string& field, bool ascending) { entradas_.columnSort(field, ascending); }
  void dbgSalidasColumnFilter() { salidas_.columnFilter(); }
  void dbgSalidasClearFilters() { salidas_.clearFilters(); }
  void dbgSalidasColumnSort(const std::string& field, bool ascending) { salidas_.columnSort(field, ascending); }

 protected:
  void cargar() override;
  std::string logText() const override { return " accedió al módulo de activos fijos."; }

 private:
  static DataViewGridParams entradasParams();
  static DataViewGridParams salidasParams();

  GridArea areaEntradas_;
  GridArea areaSalidas_;
  DataViewGrid entradas_;
  DataViewGrid salidas_;
};

}  // namespace orva::views
