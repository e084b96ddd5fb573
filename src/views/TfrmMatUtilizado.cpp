#include "views/TfrmMatUtilizado.h"

namespace orva::views {
namespace {

const std::vector<std::string> kRowColumns = {
    "Fed_Consecutivo", "PedimentoExp",    "FacturaExp",      "FechaBom",
    "BomUnitario",     "CantExp",         "Med_CantExp",     "Nivel",
    "Fed_NoParte",     "Pid_NoParte",     "Par_Descripcion", "NoPartexDesviacion",
    "CantBaseBOM",     "Med_Descarga",    "CantBOMxCantExp", "CantBOMxCantExpConvers",
    "Med_Clave",       "PorcDesperdicio", "PorcMerma",       "TipoExportacion"};

std::vector<TDataViewFrame::ViewColumn> columnas() {
  const char* n = TDataViewFrame::kNumberFormat;
  // Whole numbers keep their plain text and stand right like the others.
  const bool sortable = true;
  const char* wholeNumber = "right";
  return {
      {"Fed_Consecutivo", "Consecutivo Det. Fact.", 146, "text", "", "Consecutivo Det. Fact.", sortable, wholeNumber},
      {"PedimentoExp", "Pedimento Exp.", 155, "text", "", "Pedimento Exp."},
      {"FacturaExp", "Factura Exp.", 220, "text", "", "Factura Exp."},
      {"FechaBom", "Fecha Bom", 112, "date", "DD/MM/YYYY", ""},
      {"BomUnitario", "Bom es Unitario?", 115, "text", "", "Bom Unit.?"},
      {"CantExp", "Cant. Exp.", 112, "text", n, "Cant. Exp."},
      {"Med_CantExp", "UM Cant. Exp.", 103, "text", "", ""},
      {"Nivel", "Nivel", 64, "text", "", "Nivel...", sortable, wholeNumber},
      {"Fed_NoParte", "No Parte Exp.", 258, "text", "", "No. Parte Exp..."},
      {"Pid_NoParte", "Componente en BOM", 164, "text", "", "Componente BOM..."},
      {"Par_Descripcion", "Descripción", 480, "text", "", "Descripcion...", false},
      {"NoPartexDesviacion", "NoParte x Desviacion", 231, "text", "", "No. Parte x Desviacion..."},
      {"CantBaseBOM", "Cant. BOM", 85, "text", n, "Cant. BOM..."},
      {"Med_Descarga", "UM BOM", 78, "text", "", "UM BOM..."},
      {"CantBOMxCantExp", "Cant. BOM x Cant. Exp.", 143, "text", n, "Cant. BOM x Cant. Exp..."},
      {"CantBOMxCantExpConvers", "Cant. BOM x Cant. Exp. Convertida", 216, "text", n,
       "Cant. BOM x Cant. Exp. Convertida"},
      {"Med_Clave", "UM Descarga", 94, "text", "", "UM Descarga"},
      {"PorcDesperdicio", "Porc. Desperdicio", 118, "text", n, "Porc Desperdicio...", false},
      {"PorcMerma", "Porc. Merma", 99, "text", n, "Porcentaje Merma...", false},
      {"TipoExportacion", "Tipo Exportacion", 450, "text", "", "Tipo Exportacion..."},
  };
}

}  // namespace

std::string TfrmMatUtilizado::reportStatement(const std::string& table, const std::string& conditions) {
  // Only rows after the key enter the grouping: a group whose greatest
  // Consecutivo is past :last keeps that greatest value, and a group without
  // such a row is not wanted. The same rows come out, and each batch groups
  // the rows not yet exported instead of the whole table again.
  std::string list, fromG;
  for (const auto& c : kRowColumns) {
    list += c + ", ";
    fromG += "G." + c + ", ";
  }
  return "SELECT TOP (:ps) " + fromG + "G.MaxCons AS Consecutivo FROM (SELECT MAX(Consecutivo) AS MaxCons, " + list +
         "Bom_Consecutivo FROM " + table + " WHERE Consecutivo > :last " + conditions +
         " GROUP BY PedimentoExp, FacturaExp, FechaBom, Fed_Consecutivo, Fed_NoParte, Pid_NoParte, BomUnitario, "
         "CantBaseBOM, Med_Descarga, CantExp, Med_CantExp, CantBOMxCantExp, CantBOMxCantExpConvers, Med_Clave, "
         "NoPartexDesviacion, TipoExportacion, Nivel, PorcDesperdicio, PorcMerma, Bom_Consecutivo, Par_Descripcion) G "
         "ORDER BY G.MaxCons;";
}

StagedViewParams TfrmMatUtilizado::params() {
  StagedViewParams p;
  p.hint = "Módulo de Mat. Utilizado";
  p.logText = " accedió al módulo de materiales utilizados, con el período seleccionado: ";
  p.tablePrefix = "tmp_ConsSATBom";
  p.prepareProcedure = "TR_GeneraTransSATBomTabla";
  p.fillProcedure = "TR_GeneraTransSATBom";
  p.rowColumns = kRowColumns;
  p.containsColumns = {"Par_Descripcion"};
  p.dateColumns = {"FechaBom"};
  p.exportBaseName = "MatUtilizado";
  p.exportTitle = [](const CompanyNames& c) {
    return "Módulo de Mat. Utilizado, Contribuyente: " + c.Cli_Razon + ", RFC: " + c.RFC + ", IMMEX: " + c.IMMEX;
  };
  p.reportFilePrefix = "OrvaAnexo24MatUtilizado";
  p.reportHeader =
      "Fed_Consecutivo,PedimentoExp,FacturaExp,FechaBom,BomUnitario,CantExp,UMExp,Nivel,NoParteExp,NoParte,"
      "Descripcion,NoPartexDesviacion,CantBaseBOM,UMDescarga,CantBOMxCantExp,CantBOMxCantExpConvers,UMBom,"
      "PorcDesperdicio,PorcMerma,TipoExportacion,Consecutivo";
  p.reportStatement = reportStatement;
  // The export groups every row after the last key written: one statement
  // groups the table once, where batches of 50,000 would group the rest of it
  // again for every batch (40 times for 2,000,000 rows). Same rows, same file.
  p.exportBatchRows = 2000000000;
  p.progressBox =
      "Ext.Msg.show({title:\"Exportando...\", message:\"Generando CSV de Material Utilizado...\", closable:false, "
      "wait:true, modal:true});";
  p.progressText = "if(Ext && Ext.Msg) Ext.Msg.updateText(\"Generando CSV... %lld filas\");";
  p.progressTextParts = "if(Ext && Ext.Msg) Ext.Msg.updateText(\"Generando CSV... %lld filas (Archivo %lld)\");";
  p.defaultMonthsBack = 1;
  return p;
}

TfrmMatUtilizado::TfrmMatUtilizado(ui::Control* parent, std::string name)
    : TStagedViewFrame(parent, std::move(name), params(), columnas(), "dbgMatUtilizado"), dbgMatUtilizado(grid()) {}

}  // namespace orva::views
