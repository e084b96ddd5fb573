// The period reports of the demo installation, end to end: the stored
// templates, the statements over both plant databases, the PDF read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "demo/DemoData.h"
#include "demo/DemoFolder.h"
#include "demo/DemoReportTemplates.h"
#include "platform/base/ModuleFolder.h"
#include "platform/config/DeploymentSettings.h"
#include "platform/report/ReportTestSupport.h"
#include "reports/ReportFunctions.h"
#include "reports/ReportPreview.h"
#include "reports/SessionReport.h"
#include "server/TUniServerModule.h"
#include "session/TUniMainModule.h"
#include "support/TestSupport.h"

namespace orva::reports {
namespace {
namespace fs = std::filesystem;

// Every .xml template under demo/templates must equal the stored text returned for the same stem
// with .fr3, and it must parse; the count of three matches the three period reports generated
// below.
TEST(DemoReportTemplates, TheStoredTextsAreTheTemplateFilesAndParse) {
  int files = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(ORVA_SOURCE_DIR) / "demo" / "templates")) {
    if (entry.path().extension() != ".xml") continue;
    ++files;
    const std::string text = orva::test::readFile(entry.path());
    EXPECT_EQ(demo::demoReportTemplate(entry.path().stem().string() + ".fr3"), text) << entry.path();
    EXPECT_NO_THROW(report::Template::parse(text)) << entry.path();
  }
  EXPECT_EQ(files, 3);
}

// One demo installation is built per suite and shared by every test in it, so module state that a
// test changes, such as the Ca_ClienteBD flags and CTM, is seen by the tests that follow.
class DemoReports : public ::testing::Test {
 protected:
  // Order matters: the demo folder is created first, then the module path and deployment settings
  // point into it, and the server module is initialised before the main module is built on it.
  static void SetUpTestSuite() {
    dir_ = new orva::test::TempDir;
    demo::DemoOptions o;
    o.folder = dir_->path() / "modulo";
    o.moduleLibrary = ORVA_MODULE_LIB;
    // Fixes the demo's current date at the end of June 2025, the month that generate reports on.
    o.today = "2025-06-30";
    std::ostringstream quiet;
    o.progress = &quiet;
    demo::createDemoFolder(o);
    base::setModulePath(o.folder / "orva.so");
    config::DeploymentSettings::setCurrent(config::DeploymentSettings::load(o.folder / "orva.ini"));
    server_ = new server::TUniServerModule();
    server_->UniGUIServerModuleBeforeInit();
    server_->UniGUIServerModuleCreate();
    module_ = new session::TUniMainModule(server_);
    module_->UniGUIMainModuleCreate();
  }
  // Undoes the setup in reverse: the main module goes before the server module it was built on,
  // and the folder goes last.
  static void TearDownTestSuite() {
    module_->UniGUIMainModuleDestroy();
    delete module_;
    delete server_;
    delete dir_;
  }

  // The report of that template for June 2025, as text.
  std::string generate(const std::string& name, std::string* url = nullptr, std::string* path = nullptr) {
    session::TUniMainModule& m = *module_;
    // The report reads through the main module's connections and builds each dataset's SQL by
    // calling ArmarSQLReporte on the same module, the function that the expiry test checks
    // directly.
    SessionReport report(
        m.aCnnITMain, m.oConn, nullptr,
        [&m](const std::string& r, const std::string& d, long long top) { return ArmarSQLReporte(m, r, d, top); });
    // The period runs from June 1 at midnight to June 30 at 23:59:59, so the whole last day is
    // inside it.
    report.CargarParamReporteFast(name, db::DateTime::fromDate(2025, 6, 1), db::DateTime{2025, 6, 30, 23, 59, 59},
                                  30000);
    EXPECT_FALSE(report.blank()) << name;
    report::FunctionTable functions;
    registerReportFunctions(functions);
    PreviewDocument doc =
        ExportarReportePDF(report, functions, sessionReportRun(m, name), dir_->path() / "cache", "/ui/cache/x/");
    if (url) *url = doc.url;
    if (path) *path = doc.path.string();
    // A report with no master rows would still print its headings, so the header checks alone
    // could pass on an empty period.
    EXPECT_GT(doc.stats.masterRows, 0) << name;
    // The pictures of docs/REPORTS.md: the first page of each demo report.
    if (const char* update = std::getenv("ORVA_UPDATE_SCREENSHOTS"); update && std::string(update) == "1") {
      // For "RepSalidasTempxPeriodo.fr3" this gives docs/images/RepSalidasTempxPeriodo-demo, to
      // which pdftoppm adds the image extension.
      const std::string out = std::string(ORVA_SOURCE_DIR) + "/docs/images/" + name.substr(0, name.find('.')) + "-demo";
      orva::test::runCommand("pdftoppm -png -r 60 -f 1 -l 1 -singlefile '" + doc.path.string() + "' '" + out + "'");
      // And the first page where a declaration goes on from the page before.
      for (int page = 2; name == "RepSalidasTempxPeriodo.fr3" && page <= doc.stats.pages; ++page)
        if (report::test::pdfText(doc.path.string(), page).find("(continúa)") != std::string::npos) {
          // Drops the five characters of "-demo" and adds "-continua", giving
          // RepSalidasTempxPeriodo-continua.
          const std::string continued = out.substr(0, out.size() - 5) + "-continua";
          orva::test::runCommand("pdftoppm -png -r 60 -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                 " -singlefile '" + doc.path.string() + "' '" + continued + "'");
          break;
        }
    }
    return report::test::pdfText(doc.path.string());
  }

  static orva::test::TempDir* dir_;
  static server::TUniServerModule* server_;
  static session::TUniMainModule* module_;
};
orva::test::TempDir* DemoReports::dir_ = nullptr;
server::TUniServerModule* DemoReports::server_ = nullptr;
session::TUniMainModule* DemoReports::module_ = nullptr;

// Each of the three reports must carry the company heading, the period, the group and total
// labels, and the page numbering, all read back from its PDF.
TEST_F(DemoReports, EveryPeriodReportShowsTheCompanyPeriodGroupsTotalsAndPages) {
  const std::string company = module_->qryCa_Empresa.fieldByName("Cli_Razon").asString();
  const std::string rfc = module_->qryCa_Empresa.fieldByName("RFC").asString();
  std::string firstUrl, secondUrl;
  for (const char* name :
       {"RepEntradasTempxPeriodo.fr3", "RepSaldoImpTempxPeriodo.fr3", "RepSalidasTempxPeriodo.fr3"}) {
    // The first report's url goes into firstUrl and each later one overwrites secondUrl, so the
    // final check compares the first and third exports and shows that they do not share a file.
    const std::string text = generate(name, firstUrl.empty() ? &firstUrl : &secondUrl);
    EXPECT_NE(text.find(company), std::string::npos) << name;
    EXPECT_NE(text.find("RFC: " + rfc), std::string::npos) << name;
    EXPECT_NE(text.find("Programa IMMEX:"), std::string::npos) << name;
    EXPECT_NE(text.find("Periodo del 01/06/2025 al 30/06/2025"), std::string::npos) << name;
    EXPECT_NE(text.find("Pedimento "), std::string::npos) << name;
    EXPECT_NE(text.find("del periodo"), std::string::npos) << name;
    EXPECT_NE(text.find("Página 1 de "), std::string::npos) << name;
    EXPECT_NE(text.find("generado el "), std::string::npos) << name;
  }
  EXPECT_NE(firstUrl, secondUrl);
}

// The exits report prints each export declaration's taxes (provisional VAT
// left out) under it, with the amount in words, and no other declaration's:
// both plants number their declarations from 1.
TEST_F(DemoReports, ExitsShowTheTaxesOfEachDeclarationUnderIt) {
  const std::string text = generate("RepSalidasTempxPeriodo.fr3");
  std::smatch found;
  // The number has the form of three, four and seven digits joined by dashes, such as
  // 240-3456-5000001; the first one found picks the declaration.
  ASSERT_TRUE(std::regex_search(text, found, std::regex(R"(Pedimento (\d{3}-\d{4}-\d{7}))"))) << text.substr(0, 3000);
  const std::string number = found[1];
  const std::size_t start = static_cast<std::size_t>(found.position(0));
  // Up to the next group's header.
  const std::size_t end = std::min(text.find("Pedimento ", start + 1), text.find("Constancia ", start + 1));
  // When neither heading follows, find gives npos for both, min keeps npos and the section runs to
  // the end of the text; otherwise min picks the nearer heading, because npos is the largest
  // size_t.
  const std::string section = text.substr(start, end == std::string::npos ? std::string::npos : end - start);

  db::Query taxes(&module_->aCnnITMain);
  std::string sql;
  // The expected taxes come from both plant databases and are matched on the composed declaration
  // number rather than on Pex_Consecutivo, which both plants start at 1; IVA/PRV is excluded.
  for (const char* plant : {"ORVAP_PlantaNorte", "ORVAP_PlantaSur"})
    sql += std::string(sql.empty() ? "" : " UNION ALL ") + "SELECT c.Con_ClaveAbrevia, c.Pet_PagoTotMN FROM [" + plant +
           "].dbo.De_Pedimento p INNER JOIN [" + plant +
           "].dbo.De_PedimentoContrib c ON c.Pex_Consecutivo = p.Pex_Consecutivo "
           "WHERE p.Adu_AduanaSecc + '-' + p.AgP_Patente + '-' + p.Pex_Folio = :N AND c.Con_ClaveAbrevia <> 'IVA/PRV'";
  taxes.setSQL(sql);
  taxes.paramByName("N") = db::Value(number);
  taxes.open();
  int expected = 0;
  for (; !taxes.eof(); taxes.next(), ++expected) {
    const std::string key = taxes.fieldByName("Con_ClaveAbrevia").asString();
    const double amount = taxes.fieldByName("Pet_PagoTotMN").asDouble();
    // The amount in words is trimmed of its outer spaces before searching, since the PDF text need
    // not keep them.
    std::string words = CantidadALetra(amount, true, true);
    words = words.substr(words.find_first_not_of(' '));
    words = words.substr(0, words.find_last_not_of(' ') + 1);
    EXPECT_NE(section.find("Contribución " + key), std::string::npos) << number << " " << key << "\n" << section;
    EXPECT_NE(section.find(words), std::string::npos) << number << " " << words << "\n" << section;
  }
  EXPECT_GE(expected, 2) << number;  // DTA and PRV at least
  // As many tax headings as database rows means that no other declaration's taxes were printed in
  // this section.
  EXPECT_EQ(orva::report::test::occurrences(section, "Contribución "), expected) << section;
  EXPECT_EQ(section.find("IVA/PRV"), std::string::npos) << section;
}

// Faults: descriptions with a line break printed over the rows around them
// and pushed their first line out of their row; group headings showed a
// time beside their dates; totals added quantities of different units; a
// declaration's lines went on at the top of the next page without heading.
TEST_F(DemoReports, RowsNeverOverprintDatesShowNoTimeTotalsKeepTheirUnitsAndGroupsContinue) {
  // These are summed over the three reports so the final checks prove the demo data really has
  // two-line descriptions and continued declarations; without them the layout checks would pass on
  // nothing.
  int multiLine = 0, continued = 0;
  for (const char* name :
       {"RepEntradasTempxPeriodo.fr3", "RepSaldoImpTempxPeriodo.fr3", "RepSalidasTempxPeriodo.fr3"}) {
    SCOPED_TRACE(name);
    std::string path;
    const std::string text = generate(name, nullptr, &path);
    const std::vector<report::test::PdfWord> words = report::test::pdfWords(path);
    ASSERT_FALSE(words.empty());
    for (const auto& [a, b] : report::test::overlappingWords(words))
      ADD_FAILURE() << "page " << a.page << ": \"" << a.text << "\" over \"" << b.text << "\"";
    for (const report::test::PdfWord& w : words) {
      EXPECT_FALSE(w.ellipsis()) << "cut on page " << w.page << ": " << w.text;
      // Each row starts level with its tariff code: no text of the row sits
      // a little above it (a description pushed up by its second line).
      static const std::regex code(R"(\d{8}(\d{2})?)");
      // 45 mm is 45 * 72 / 25.4, about 127.6 points; only words starting within that distance of
      // the left edge and made of eight or ten digits, such as 73181599, count as tariff codes.
      if (w.xMin > 45 * 72 / 25.4 || !std::regex_match(w.text, code)) continue;
      // A word on the same page whose top lies between 1.5 and 6 points above the code's top
      // counts as text of that row pushed upward.
      for (const report::test::PdfWord& other : words)
        if (other.page == w.page && other.yMin < w.yMin - 1.5 && other.yMin > w.yMin - 6)
          ADD_FAILURE() << "page " << w.page << ": \"" << other.text << "\" above the row of " << w.text;
    }
    multiLine += report::test::occurrences(text, "Uso exclusivo en línea de ensamble") +
                 report::test::occurrences(text, "Revisión de ingeniería pendiente");
    continued += report::test::occurrences(text, "(continúa)");

    // A date such as 30/06/2025 followed by a time such as 00:00 fails the report.
    EXPECT_FALSE(std::regex_search(text, std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d)"))) << "a date with its time";
    // Every total line names the units of its two quantities.
    std::istringstream lines(text);
    int totals = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("Total:") == std::string::npos && line.find("Saldo del pedimento") == std::string::npos &&
          line.find("del periodo") == std::string::npos)
        continue;
      ++totals;
      // The line must end in two quantity-and-unit pairs, for example "1,234.50 KG 200 PZA".
      EXPECT_TRUE(std::regex_search(line, std::regex(R"([0-9.,]+ +[A-Z0-9]+ +[0-9.,]+ +[A-Z0-9]+ *$)"))) << line;
    }
    EXPECT_GT(totals, 1);
  }
  EXPECT_GT(multiLine, 0) << "the demo period has no description of two lines";
  EXPECT_GT(continued, 0) << "no declaration goes on over a page";
}

// Checks two switches in ArmarSQLReporte: the expiry clause of the balance report and the CTM
// invoices of the exits report.
TEST_F(DemoReports, ExpiryClauseFollowsTheLastClientEntryAndCtmInvoicesTheSessionFlag) {
  session::TUniMainModule& m = *module_;
  const std::string expiry = "Psa_FechaVencimiento > GETDATE()+ 10";
  // Before the client-database list was ever opened no entry decides.
  m.qryCa_ClienteBD.close();
  // After the client-database list is closed, no entry decides and the clause is absent.
  EXPECT_EQ(ArmarSQLReporte(m, "RepSaldoImpTempxPeriodo.fr3", "Command", 10).find(expiry), std::string::npos);
  // After a complete pass, the last entry's flag decides.
  for (const char* flag : {"N", "S", "N"}) {
    // The flags run N, S, N, so the result must follow the latest pass each time and ends on N;
    // the clause is present exactly when the flag is N.
    db::Query update(&m.aCnnITMain);
    // The update sets the flag on every row of Ca_ClienteBD, so the last entry carries it
    // whichever entry that is.
    update.setSQL("UPDATE Ca_ClienteBD SET Cli_ConsideraVencido = :F");
    update.paramByName("F") = db::Value(flag);
    update.execSQL();
    // The trivial statements only drive a complete pass over the client-database list, which is
    // what records the flag.
    m.EnunciadoSQL("SELECT 1 AS X", "SELECT 1 AS X", "N");
    EXPECT_EQ(ArmarSQLReporte(m, "RepSaldoImpTempxPeriodo.fr3", "Command", 10).find(expiry) != std::string::npos,
              std::string(flag) == "N")
        << flag;
  }

  // The suite shares the module, so its CTM is restored after the loop.
  const std::string saved = m.CTM;
  // Only "S" adds the CS invoices; an empty flag and "N" both leave them out.
  for (const auto& [flag, included] :
       std::vector<std::pair<std::string, bool>>{{"", false}, {"S", true}, {"N", false}}) {
    m.CTM = flag;
    const std::string sql = ArmarSQLReporte(m, "RepSalidasTempxPeriodo.fr3", "Command", 10);
    EXPECT_EQ(sql.find("De_Factura.ClP_Clave IN ('CS')") != std::string::npos, included) << "CTM=" << flag;
  }
  m.CTM = saved;
}

}  // namespace
}  // namespace orva::reports
