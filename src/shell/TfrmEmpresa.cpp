/*
 * Builds the company frame: a top panel of read-only fields filled from the session module's
 * company query, and a grid bound to the module's address query. UniFrameCreate runs last in the
 * constructor. It builds the address statement over the client databases only while the module's
 * query is still closed; otherwise it reuses that query's statement. It then re-reads the company
 * record and fills the fields. The frame cannot be built without a session module.
 */
#include "shell/TfrmEmpresa.h"

#include "session/TUniMainModule.h"

namespace orva::shell {

// The outer column list. EnunciadoSQL places it before "FROM (...) AS Tabla", so it names the
// unqualified columns that kSQLConsulta returns.
const char* const TfrmEmpresa::kSelect =
    "SELECT Dir_Consecutivo, Cli_Consecutivo, Dir_DivPlanta, Dir_Corto,  Dir_Calle, Dir_NoExt, Dir_NoInt, "
    "Dir_Colonia, Dir_CP,  Dir_Ciudad, Mun_Nombre, Pai_Clave, Edo_ClavePrint, CoB_TextoCampo ";

// The per-database body. EnunciadoSQL replaces each @NOMBREBD with a bracketed database name and
// joins the copies with UNION ALL. It keeps only addresses that are not obsolete, whose
// Dir_ActProcProd is 'S', whose type appears in Cf_Combobox for form tag 7, and whose client is
// flagged as a company.
const char* const TfrmEmpresa::kSQLConsulta =
    "SELECT Ca_ClienteDireccion.Dir_Consecutivo, Ca_ClienteDireccion.Cli_Consecutivo, "
    "Ca_ClienteDireccion.Dir_DivPlanta, Ca_ClienteDireccion.Dir_Corto, Ca_ClienteDireccion.Dir_Calle, "
    "Ca_ClienteDireccion.Dir_NoExt, Ca_ClienteDireccion.Dir_NoInt, Ca_ClienteDireccion.Dir_Colonia, "
    "Ca_ClienteDireccion.Dir_CP, Ca_ClienteDireccion.Dir_Ciudad, Ca_ClienteDireccion.Mun_Nombre, "
    "Ca_ClienteDireccion.Pai_Clave, Ca_ClienteDireccion.Edo_ClavePrint, Cf_Combobox.CoB_TextoCampo\r\n"
    "FROM @NOMBREBD.dbo.Cf_Combobox INNER JOIN @NOMBREBD.dbo.Ca_ClienteDireccion ON Cf_Combobox.CoB_LetraCampo = "
    "Ca_ClienteDireccion.Dir_Tipo\r\n"
    "WHERE (Cf_Combobox.CoB_Campo = 'Dir_Tipo') AND (Cf_Combobox.CoB_TagForma = 7) AND "
    "ISNULL(Ca_ClienteDireccion.Dir_Obsoleto,'N') = 'N' AND ISNULL(Ca_ClienteDireccion.Dir_ActProcProd,'N') = 'S' "
    "AND Ca_ClienteDireccion.Cli_Consecutivo IN (SELECT Cli_Consecutivo FROM @NOMBREBD.dbo.Ca_Cliente WHERE "
    "Ca_Cliente.Cli_EsEmpresa = 'S')";

TfrmEmpresa::TfrmEmpresa(ui::Control* parent, std::string name) : ui::Frame(parent, std::move(name)) {
  setHint("Datos del Contribuyente");
  setBounds(0, 0, 966, 580);

  UniPanel1 = add<ui::Panel>("UniPanel1");
  UniPanel1->setAlign(ui::Align::Top);
  UniPanel1->setHeight(158);
  UniPanel1->setProp("color", "#DCE9EF");

  edtCorto = UniPanel1->add<ui::Edit>("edtCorto");
  // Each width is written as the editor width plus the label width passed to setFieldLabel on the
  // next line.
  edtCorto->setBounds(16, 14, 185 + 110, 24);
  edtCorto->setFieldLabel("Nombre Corto:", 110);
  cbTipoEmpresa = UniPanel1->add<ui::ComboBox>("cbTipoEmpresa");
  cbTipoEmpresa->setBounds(340, 14, 161 + 120, 24);
  cbTipoEmpresa->setFieldLabel("Tipo de Empresa:", 120);
  cbTipoEmpresa->setItems({"DEP.FISCAL", "ECEX", "EXTRANJERA", "IMMEX", "NACIONAL", "RECIME"});
  edtRazon = UniPanel1->add<ui::Edit>("edtRazon");
  edtRazon->setBounds(16, 46, 521 + 110, 24);
  edtRazon->setFieldLabel("Razón social:", 110);
  edtRFC = UniPanel1->add<ui::Edit>("edtRFC");
  edtRFC->setBounds(16, 78, 185 + 110, 24);
  edtRFC->setFieldLabel("RFC:", 110);
  edtIMMEX = UniPanel1->add<ui::Edit>("edtIMMEX");
  edtIMMEX->setBounds(340, 78, 161 + 120, 24);
  edtIMMEX->setFieldLabel("IMMEX:", 120);
  for (ui::Control* c : std::initializer_list<ui::Control*>{edtCorto, cbTipoEmpresa, edtRazon, edtRFC, edtIMMEX})
    c->setProp("readOnly", true);
  lblDomicilios = UniPanel1->add<ui::Label>("lblDomicilios");
  lblDomicilios->setBounds(16, 134, 200, 18);
  lblDomicilios->setCaption("Domicilios:");
  lblDomicilios->setFont(true);

  UniDBGrid1 = add<ui::Grid>("UniDBGrid1");
  UniDBGrid1->setAlign(ui::Align::Client);
  UniDBGrid1->setLoadingText("Loading data...");
  // The addresses are shown in the statement's order; the titles do not sort.
  UniDBGrid1->setProp("sortable", false);
  // The columns name fields of the outer Select. Dir_Consecutivo, Cli_Consecutivo and Mun_Nombre
  // are fetched but not shown.
  UniDBGrid1->setColumns({
      {"CoB_TextoCampo", "Tipo", 260, "", "", ""},
      {"Dir_DivPlanta", "Div. Planta", 144, "", "", ""},
      {"Dir_Corto", "Corto", 144, "", "", ""},
      {"Dir_Calle", "Calle", 424, "", "", ""},
      {"Dir_NoExt", "No. Exterior", 109, "", "", ""},
      {"Dir_NoInt", "No. Interior", 109, "", "", ""},
      {"Dir_Colonia", "Colonia", 500, "", "", ""},
      {"Dir_CP", "Cod. Postal", 109, "", "", ""},
      {"Dir_Ciudad", "Ciudad", 300, "", "", ""},
      {"Edo_ClavePrint", "Entidad Federativa", 300, "", "", ""},
      {"Pai_Clave", "Pais", 50, "", "", ""},
  });
  UniFrameCreate();
}

void TfrmEmpresa::UniFrameCreate() {
  session::TUniMainModule* m = session::UniMainModule();
  // Without a session module there is no connection or company record to show, so the frame
  // refuses to build.
  if (!m) throw std::runtime_error("La pantalla necesita una sesión activa");
  Select = kSelect;
  SQLConsulta = kSQLConsulta;
  // The address query belongs to the session module. It is built and opened by the first company
  // frame of a session; later frames reuse its open rows and only copy its statement into SQL.
  if (!m->qryCa_ClienteDireccion.active()) {
    // "N" takes every client database, not only the balance databases.
    SQL = m->EnunciadoSQL(Select, SQLConsulta, "N");
    m->qryCa_ClienteDireccion.close();
    // The filter follows "AS Tabla", so it applies to the combined rows of all databases.
    m->qryCa_ClienteDireccion.setSQL(SQL + " WHERE Dir_Consecutivo <> 0 ");
    m->qryCa_ClienteDireccion.open();
  } else {
    SQL = m->qryCa_ClienteDireccion.sql();
  }
  UniPanel1->setColor(m->Color);
  // The company record is re-read each time the frame opens, so the fields show its current
  // values.
  m->qryCa_Empresa.refresh();
  showCompany();
  // The grid reads its rows through addresses_, which points at the module's query.
  addresses_.setQuery(&m->qryCa_ClienteDireccion);
  UniDBGrid1->setRowSource(&addresses_);
}

void TfrmEmpresa::showCompany() {
  session::TUniMainModule* m = session::UniMainModule();
  db::Query& e = m->qryCa_Empresa;
  auto text = [&](const char* field) {
    // A field reads as empty when the company query is closed, has no current row, or lacks that
    // field.
    db::Field* f = e.active() && !e.eof() ? e.findField(field) : nullptr;
    return f ? f->asString() : std::string();
  };
  edtCorto->setText(text("Cli_Corto"));
  cbTipoEmpresa->setText(text("Cli_TipoEmpresa"));
  edtRazon->setText(text("Cli_Razon"));
  edtRFC->setText(text("RFC"));
  edtIMMEX->setText(text("IMMEX"));
}

}  // namespace orva::shell
