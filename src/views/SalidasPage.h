// The exits page of the exits and discharges screen (TfrmDescargas): the
// export declarations paid in a chosen period, with the import declarations
// that count as exits (keys 'F4' and 'AV') and, when "Incluye CTMs" is
// checked, the CTM invoices. A direct-load view: every load sets the
// session's CTM flag, which the exits report reads.
//
// After a filter that leaves the grid empty, the declaration number typed in
// the "Pedimento" filter is looked up among the fixed-asset exits; when it is
// one, a message says so (the fixed-assets screen lists it).
//
// Owned by its TfrmDescargas; same threading as TDataViewFrame. Its grid
// query and the lookup query are the page's own, on the session's main
// connection, and are closed with the page.
#pragma once

#include <string>

#include "platform/db/Query.h"
#include "views/TDataViewFrame.h"

namespace orva::views {

class SalidasPage : public TDataViewFrame {
 public:
  SalidasPage(ui::Control* parent, std::string name);

  // The outer select list handed to EnunciadoSQL.
  static const char* const kSelect;
  // The statement for one database ("@NOMBREBD") over the payment dates from
  // `inicio` to `fin`; the CTM invoices only with `ctm`.
  static std::string consulta(const db::DateTime& inicio, const db::DateTime& fin, bool ctm);
  // The fixed-asset lookup: the outer select and the statement for one
  // database.
  static const char* const kSelectAF;
  static std::string consultaAF();
  static DataViewGridParams gridParams();

  std::string SQL, Select, SQLConsulta;
  std::string SQLAF, SelectAF, SQLConsultaAF;

  ui::CheckBox* chkCTM;
  ui::Grid* UniDBGrid2;
  db::Query qrySalidas;
  db::Query qryBusAF;

  void UniBitBtn7Click();
  void UniDBGrid2ColumnFilter();
  void UniDBGrid2ClearFilters() { view_.clearFilters(); }
  void UniDBGrid2ColumnSort(const std::string& field, bool ascending) { view_.columnSort(field, ascending); }

 protected:
  void cargar() override;
  std::string logText() const override;

 private:
  bool avisoEntrada() const;
  void writeLog(const std::string& words);

  GridArea area_;
  DataViewGrid view_;
};

}  // namespace orva::views
