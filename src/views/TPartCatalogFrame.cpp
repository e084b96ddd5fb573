/*
 * Builds a part catalogue frame: one grid of parts with their tariff data, a check box that limits
 * the list to active parts, and a DataViewGrid bound to the grid and the module's query. cargar()
 * composes the inner statement from the check box and the screen's type condition. The module
 * wraps it with kSelect through EnunciadoSQL, and the result is stored in SQL, which the view was
 * given by address. loadQuery then opens it.
 */
#include "views/TPartCatalogFrame.h"

#include "session/TUniMainModule.h"

namespace orva::views {

// Lists exactly the aliases that consulta() produces.
const char* const TPartCatalogFrame::kSelect =
    "SELECT Par_Consecutivo, Par_NoParte, Tim_Clave, Par_DescripcionEsp, Fra_Fraccion, Nico, UMT ";

const char* const TPartCatalogFrame::kCondicionBase = "Par_Consecutivo <> 0";

std::string TPartCatalogFrame::consulta(bool soloActivas, const std::string& typeCondition) {
  // The description loses commas, CRs and LFs, so each row's text stays on one line. A
  // 10-character fraction such as ABCDEFGHIJ gives Fra_Fraccion ABCDEFGH and Nico IJ; any other
  // length gives an empty Nico. The outer join keeps parts without a MEX "No Aplica"
  // classification, with NULL tariff columns. typeCondition must not be empty, because the
  // active-parts text ends in AND.
  return "SELECT Ca_Parte.Par_Consecutivo, Ca_Parte.Par_NoParte, Ca_Parte.Tim_Clave, "
         "REPLACE(REPLACE(REPLACE(Ca_Parte.Par_DescripcionEsp, ',', ''), CHAR(13), ''), CHAR(10), '') AS "
         "Par_DescripcionEsp, Fraccion.Fra_Fraccion, Fraccion.Nico, Fraccion.UMT\r\n"
         "FROM @NOMBREBD.dbo.Ca_Parte\r\n"
         "LEFT OUTER JOIN (SELECT LEFT(Ca_ParteFraccion.Fra_Fraccion, 8) AS Fra_Fraccion, "
         "CASE WHEN LEN(Ca_ParteFraccion.Fra_Fraccion) = 10 THEN RIGHT(Ca_ParteFraccion.Fra_Fraccion, 2) ELSE '' END "
         "AS Nico, Ca_ParteFraccion.Par_Consecutivo AS Par_ConsecutivoF, Ca_FArancelaria.Med_Clave AS UMT\r\n"
         "FROM @NOMBREBD.dbo.Ca_ParteFraccion INNER JOIN @NOMBREBD.dbo.Ca_FArancelaria ON "
         "Ca_ParteFraccion.Fra_Fraccion = Ca_FArancelaria.Fra_Fraccion AND Ca_ParteFraccion.Pai_Clave = "
         "Ca_FArancelaria.Pai_Clave\r\n"
         "WHERE Ca_ParteFraccion.Pai_Clave = 'MEX' AND Ca_ParteFraccion.Tfr_Clave = 'No Aplica') AS Fraccion ON "
         "Ca_Parte.Par_Consecutivo = Fraccion.Par_ConsecutivoF\r\n"
         "WHERE " +
         std::string(soloActivas ? " ISNULL(Par_Activo,'N') = 'S' AND " : "") + typeCondition;
}

DataViewGridParams TPartCatalogFrame::gridParams(const CatalogTexts& texts) {
  DataViewGridParams p;
  p.baseCondition = kCondicionBase;
  p.containsColumns = {"Par_DescripcionEsp"};
  p.exportBaseName = texts.exportBaseName;
  const std::string start = texts.titleStart;
  // Copies titleStart, because `texts` is a reference that does not outlive this call; the title
  // is built per company at export time.
  p.exportTitle = [start](const CompanyNames& c) {
    return start + ", Contribuyente: " + c.Cli_Razon + " RFC: " + c.RFC + " IMMEX: " + c.IMMEX;
  };
  p.reportFilePrefix = texts.reportFilePrefix;
  p.reportFields = {{"Par_NoParte", "NoParte"},
                    {"Par_DescripcionEsp", "DescripcionEsp"},
                    {"Tim_Clave", "Tipo Material"},
                    {"Fra_Fraccion", "Fraccion"},
                    {"Nico", "Nico"},
                    {"UMT", "UMT"},
                    {"Par_Consecutivo", "Par_Consecutivo"}};
  return p;
}

// The base gets no period and no minimum start rule. view_ receives area_'s grid and &SQL, and
// `texts` is moved into texts_ only after both have read it; all of this relies on the members'
// declaration order.
TPartCatalogFrame::TPartCatalogFrame(ui::Control* parent, std::string name, db::Query& query, CatalogTexts texts)
    : TDataViewFrame(parent, std::move(name), {texts.hint, texts.loadMask, false, false}),
      area_(addGridArea(
          this, texts.gridName, "",
          {
              TDataViewFrame::ViewColumn{"Par_NoParte", "No. Parte", 250, "text", "", "No. Parte..."},
              TDataViewFrame::ViewColumn{"Par_DescripcionEsp", "Descripcion Esp.", 642, "text", "",
                                         "Descripcion Esp..."},
              TDataViewFrame::ViewColumn{"Tim_Clave", "Tipo Parte", texts.widthTipo, "text", "", "Tipo Parte..."},
              TDataViewFrame::ViewColumn{"Fra_Fraccion", "Fraccion Mex.", texts.widthFraccion, "text", "",
                                         "Fraccion Mex..."},
              TDataViewFrame::ViewColumn{"Nico", "Nico", texts.widthNico, "text", "", "Nico..."},
              TDataViewFrame::ViewColumn{"UMT", "UMT", texts.widthUMT, "text", "", "UMT..."},
          },
          "Loading data...")),
      view_(area_.grid, &query, &SQL, gridParams(texts)),
      texts_(std::move(texts)),
      query_(query) {
  // Placed at x 180, right of the load button at 12 (width 150, since there are no pickers). It
  // starts checked, so the first load lists active parts only.
  chkSoloActivas = UniPanel1->add<ui::CheckBox>("chkSoloActivas");
  chkSoloActivas->setBounds(180, 12, 220, 20);
  chkSoloActivas->setCaption("Muestra solo Partes activas");
  chkSoloActivas->setChecked(true);
  // Must come before frameCreate, which applies the panel colour once.
  colourWithPanels(chkSoloActivas);
  bind(area_, view_);
  // No start is given: with no period, only the colours and the company record are set.
  frameCreate();
}

void TPartCatalogFrame::cargar() {
  session::TUniMainModule& m = module();
  Select = kSelect;
  SQLConsulta = consulta(chkSoloActivas->checked(), texts_.typeCondition);
  SQL = m.EnunciadoSQL(Select, SQLConsulta, "N");
  loadQuery(query_, *area_.grid, SQL);
}

}  // namespace orva::views
