// Loading a report from the catalogue: blank template, period parameters,
// statements of the known datasets, damaged templates, export.
#include "reports/SessionReport.h"

#include <gtest/gtest.h>

#include "platform/db/DbFixture.h"
#include "platform/report/ReportError.h"
#include "platform/report/ReportTestSupport.h"
#include "reports/ReportPreview.h"
#include "support/TestSupport.h"

namespace orva::reports {
namespace {

// The catalogue holds report rows with their template and form tag, plus the parameter names
// listed for each report. Mov is the data the main dataset reads: rows P-1 and P-2 fall inside
// kIni to kFin, and P-3 falls after kFin.
const char* kCatalogue = R"(
CREATE TABLE Cf_Reporte (Rep_Consecutivo INTEGER PRIMARY KEY, Rep_NombreRpt VARCHAR(100), Rep_Descripcion VARCHAR(200),
  ClR_ReporteClasif INTEGER, Rep_Plantilla BLOB, Rep_FormaTag INTEGER);
CREATE TABLE Cf_ReporteParametro (ReR_Consecutivo INTEGER PRIMARY KEY, Rep_Consecutivo INTEGER,
  ReR_NombreParametro VARCHAR(50), ReR_TipoDato INTEGER, ReR_TipoObjeto INTEGER, ReR_ParametroEtiqueta VARCHAR(50),
  ReR_qryParamSQL TEXT, ReR_Orden INTEGER);
CREATE TABLE Mov (Folio VARCHAR(10), Fecha DATETIME, Cantidad DECIMAL(18,5));
INSERT INTO Mov VALUES ('P-1', '2024-03-05 00:00:00', 10.5), ('P-2', '2024-03-20 00:00:00', 2),
  ('P-3', '2024-05-01 00:00:00', 1);
)";

// Dates of the period shown, and the rows of Command.
const char* kPeriodTemplate = R"(<report name="Periodo">
  <dataset name="Command" description="Main">
    <statement>SELECT 1</statement>
    <parameter name="FechaIni" type="date"/>
    <parameter name="FechaFin" type="date"/>
    <parameter name="Corte" type="date"/>
  </dataset>
  <dataset name="Otro" master="Command" link="Folio">
    <statement>SELECT :Folio AS X WHERE :FechaIni IS NULL</statement>
    <parameter name="FechaIni" type="date"/>
    <parameter name="Folio"/>
  </dataset>
  <reportTitle height="6">
    <text x="0" y="0" width="190" height="6">Del [Command.FechaIni] al [Command.FechaFin] corte [Command.Corte]</text>
  </reportTitle>
  <masterData dataset="Command" height="5">
    <text x="0" y="0" width="190" height="5">Fila [Command.Folio] [Command.Cantidad]</text>
  </masterData>
  <detailData dataset="Otro" height="5">
    <text x="0" y="0" width="190" height="5">Sin fechas: [Otro.X]</text>
  </detailData>
</report>)";

// Each test gets its own database folder. catalogue_ and data_ are two connections built from the
// same parameters, so Mov and the catalogue tables live in one database, and a rename done through
// catalogue_ is seen by the report's queries.
class SessionReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.create("ORVAP_main", kCatalogue);
    catalogue_ = folder_.connect();
    data_ = std::make_unique<db::Connection>(catalogue_->params());
    // The third argument opens data_ when the report calls it, which is why data_ is connected
    // after a load. The fourth supplies the statement for a dataset; it returns an empty string
    // for every dataset but Command, so those datasets keep the statement from their template.
    report_ = std::make_unique<SessionReport>(
        *catalogue_, *data_, [this] { data_->open(); },
        [this](const std::string& report, const std::string& dataset, long long top) {
          // Records each request as report/dataset/top. One load of the period report leaves
          // exactly one entry, which shows that only Command was asked for and that the top value
          // passes through unchanged.
          asked_ += report + "/" + dataset + "/" + std::to_string(top) + ";";
          return dataset == "Command"
                     ? "SELECT Folio, Cantidad FROM Mov WHERE Fecha >= :FechaIni AND Fecha <= :FechaFin ORDER BY Folio"
                     : std::string();
        });
  }
  // Inserts a catalogue row with form tag 45 and the template as a blob, or NULL when plantilla is
  // null. Then it adds one parameter row per listed name.
  void store(int number, const std::string& name, const char* plantilla, std::vector<std::string> params = {}) {
    db::Query q(catalogue_.get());
    q.setSQL("INSERT INTO Cf_Reporte VALUES (:N, :Nombre, 'Reporte', 1, :P, 45)");
    q.paramByName("N") = db::Value(number);
    q.paramByName("Nombre") = db::Value(name);
    q.paramByName("P") = plantilla ? db::Value(std::string(plantilla)) : db::Value();
    q.execSQL();
    int order = 0;
    for (const std::string& p : params) {
      q.setSQL("INSERT INTO Cf_ReporteParametro (Rep_Consecutivo, ReR_NombreParametro, ReR_Orden) VALUES (:N, :P, :O)");
      q.paramByName("N") = db::Value(number);
      q.paramByName("P") = db::Value(p);
      // Orders go -1, -2, -3, so sorting by ReR_Orden ascending reads the list backwards; code
      // relying on insertion order would see a different sequence.
      q.paramByName("O") = db::Value(--order);  // stored in reverse: the order column decides
      q.execSQL();
    }
  }
  // Exports with an empty function table and default run settings to a fixed file in the temp
  // folder and returns the file's extracted text. A second call overwrites the same file.
  std::string exportText() {
    report::FunctionTable functions;
    const std::string pdf = (dir_.path() / "r.pdf").string();
    report_->exportPdf(functions, report::ReportRun{}, pdf);
    return report::test::pdfText(pdf);
  }

  db::test::DbFolder folder_;
  orva::test::TempDir dir_;
  std::unique_ptr<db::Connection> catalogue_, data_;
  std::unique_ptr<SessionReport> report_;
  std::string asked_;
};

// The period every load in these tests passes, unless a test gives its own dates.
const db::DateTime kIni = db::DateTime::fromDate(2024, 3, 1);
const db::DateTime kFin = db::DateTime::fromDate(2024, 3, 31);

TEST_F(SessionReportTest, PeriodGoesToTheMainDatasetByTheListedNames) {
  // Listed last to first by their order column: Corte, " fechafin ", FechaIni.
  store(1, "RepEntradasTempxPeriodo.fr3", kPeriodTemplate, {"FechaIni", " fechafin ", "Corte"});
  report_->CargarParamReporteFast("RepEntradasTempxPeriodo.fr3", kIni, kFin, 500);
  EXPECT_FALSE(report_->blank());
  // LSTQry lists the template's datasets in template order.
  EXPECT_EQ(report_->LSTQry, (std::vector<std::string>{"Command", "Otro"}));
  EXPECT_EQ(asked_, "RepEntradasTempxPeriodo.fr3/Command/500;");
  EXPECT_TRUE(data_->connected());
  const std::string text = exportText();
  // FechaIni shows the start of the period, while FechaFin and Corte both show its end, formatted
  // day/month/year.
  EXPECT_NE(text.find("Del 01/03/2024 al 31/03/2024 corte 31/03/2024"), std::string::npos) << text;
  EXPECT_NE(text.find("Fila P-1 10.5"), std::string::npos) << text;
  EXPECT_NE(text.find("Fila P-2 2"), std::string::npos) << text;
  // P-3 is dated after kFin, so its absence shows that the period reached the :FechaIni and
  // :FechaFin of the Command statement.
  EXPECT_EQ(text.find("P-3"), std::string::npos) << text;
  // A dataset not described "Main" keeps its own (empty) values.
  EXPECT_NE(text.find("Sin fechas: P-1"), std::string::npos) << text;
}

// Planta is listed for the report, but Command has no parameter of that name, so loading throws
// instead of ignoring the name.
TEST_F(SessionReportTest, AListedParameterTheMainDatasetLacksFailsTheGeneration) {
  store(1, "R.fr3", kPeriodTemplate, {"FechaIni", "Planta"});
  try {
    report_->CargarParamReporteFast("R.fr3", kIni, kFin, 10);
    FAIL() << "loaded";
  } catch (const report::ReportError& e) {
    // The name appears upper-cased in the message, so the check searches for PLANTA rather than
    // the listed spelling.
    EXPECT_NE(std::string(e.what()).find("no tiene el parámetro PLANTA"), std::string::npos) << e.what();
  }
}

// Three ways of finding no usable template: no catalogue row, a row with a NULL template, and a
// row whose form tag differs from the 45 that store writes.
TEST_F(SessionReportTest, NoRowNoTemplateOrOtherFormTagPrintTheBlankTemplate) {
  store(1, "SinPlantilla.fr3", nullptr);
  store(2, "OtraForma.fr3", kPeriodTemplate);
  db::Query(catalogue_.get()).open("UPDATE Cf_Reporte SET Rep_FormaTag = 44 WHERE Rep_Consecutivo = 2");
  for (const char* name : {"NoExiste.fr3", "SinPlantilla.fr3", "OtraForma.fr3"}) {
    report_->CargarParamReporteFast(name, kIni, kFin, 10);
    EXPECT_TRUE(report_->blank()) << name;
    EXPECT_TRUE(report_->LSTQry.empty()) << name;
    const std::string pdf = (dir_.path() / "vacio.pdf").string();
    report::FunctionTable functions;
    report_->exportPdf(functions, report::ReportRun{}, pdf);
    EXPECT_EQ(report::test::pdfPages(pdf), 1) << name;
    // find_first_not_of returns npos only when every character is a blank, newline or form feed,
    // meaning the single page carries no text.
    EXPECT_EQ(report::test::pdfText(pdf).find_first_not_of(" \n\f"), std::string::npos) << name;
  }
}

TEST_F(SessionReportTest, ADamagedTemplateGivesAClearMessageAndTheNextReportStillLoads) {
  // The statement element is cut off, so the template is not well-formed.
  store(1, "Rota.fr3", "<report><dataset name=\"Command\"><statement>SELECT");
  store(2, "Buena.fr3", kPeriodTemplate, {"FechaIni", "FechaFin", "Corte"});
  try {
    report_->CargarParamReporteFast("Rota.fr3", kIni, kFin, 10);
    FAIL() << "a damaged template loaded";
  } catch (const report::TemplateError& e) {
    EXPECT_NE(
        std::string(e.what()).find("El reporte Rota.fr3 no se puede generar: La plantilla del reporte está dañada"),
        std::string::npos)
        << e.what();
  }
  // A failed load leaves the report blank rather than holding on to a previous template.
  EXPECT_TRUE(report_->blank());
  report_->CargarParamReporteFast("Buena.fr3", kIni, kFin, 10);
  EXPECT_NE(exportText().find("Fila P-1"), std::string::npos);
}

TEST_F(SessionReportTest, AFailingExportLeavesNoDatasetOpenAndTheNextOneWorks) {
  store(1, "R.fr3", kPeriodTemplate, {"FechaIni", "FechaFin", "Corte"});
  report_->CargarParamReporteFast("R.fr3", kIni, kFin, 10);
  // Command's statement reads Mov, so hiding the table makes the export fail after a successful
  // load. Renaming it back shows that the failure left nothing open that would block the next
  // export.
  db::Query(catalogue_.get()).open("ALTER TABLE Mov RENAME TO MovAparte");
  EXPECT_THROW(exportText(), report::ReportError);
  db::Query(catalogue_.get()).open("ALTER TABLE MovAparte RENAME TO Mov");
  EXPECT_NE(exportText().find("Fila P-2"), std::string::npos);
}

// ExportarReportePDF writes each preview to a new file under cache and builds its url from the
// given prefix and that file's name.
TEST_F(SessionReportTest, EveryPreviewIsANewCacheFileAndAFailureLeavesNone) {
  store(1, "Entradas.fr3", kPeriodTemplate, {"FechaIni", "FechaFin", "Corte"});
  report::FunctionTable functions;
  const auto cache = dir_.path() / "cache";
  report_->CargarParamReporteFast("Entradas.fr3", kIni, kFin, 10);
  const PreviewDocument first = ExportarReportePDF(*report_, functions, {}, cache, "/ui/cache/t/");
  // The second load uses a period that contains only P-3.
  report_->CargarParamReporteFast("Entradas.fr3", db::DateTime::fromDate(2024, 5, 1),
                                  db::DateTime::fromDate(2024, 5, 31), 10);
  const PreviewDocument second = ExportarReportePDF(*report_, functions, {}, cache, "/ui/cache/t/");
  EXPECT_NE(first.url, second.url);
  EXPECT_EQ(first.url, "/ui/cache/t/" + first.path.filename().string());
  EXPECT_EQ(first.path.extension(), ".pdf");
  // Both stay: the first window's document is not replaced.
  EXPECT_NE(report::test::pdfText(first.path.string()).find("Fila P-1"), std::string::npos);
  const std::string later = report::test::pdfText(second.path.string());
  EXPECT_NE(later.find("Fila P-3"), std::string::npos) << later;
  EXPECT_EQ(later.find("P-1"), std::string::npos) << later;

  db::Query(catalogue_.get()).open("ALTER TABLE Mov RENAME TO MovAparte");
  EXPECT_THROW(ExportarReportePDF(*report_, functions, {}, cache, "/ui/cache/t/"), report::ReportError);
  // Only the two earlier previews remain, so the failing export leaves no file of its own behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache), std::filesystem::directory_iterator()), 2);
}

}  // namespace
}  // namespace orva::reports
