// The module's functions called from a template, through the engine.
#include <gtest/gtest.h>

#include "platform/report/MemoryDataSet.h"
#include "platform/report/ReportEngine.h"
#include "platform/report/ReportTestSupport.h"
#include "reports/ReportFunctions.h"
#include "support/TestSupport.h"

namespace orva::reports {
namespace {

using report::Value;

// Traced from the first row: Left("3010-1", 4) gives 3010, Rounder(1234.56, 1) gives 1234.6 and
// Truncate(1234.56, 1) gives 1234.5. Replace matches both "Hola" and "HOLA", giving "x x".
TEST(ReportFunctions, TemplatesCallThemByNameInAnyCase) {
  report::Template t = report::Template::parse(R"(<report>
    <dataset name="Command"/>
    <masterData dataset="Command" height="12">
      <text x="0" y="0" width="190" height="5">[Command.Numero]:[CantidadALetra(Command.Importe, true, true)]|</text>
      <text x="0" y="5" width="190" height="5">[nombresys()] [ReportName()] [Left(Command.Numero, 4)] [Rounder(Command.Importe, 1)] [Truncate(Command.Importe, 1)] [Replace('Hola HOLA', 'hola', 'x')] [Otra(1)]fin</text>
    </masterData>
  </report>)");
  report::MemoryProvider data;
  data.add("Command", report::MemoryTable{{"Numero", "Importe"},
                                          {{Value("3010-1"), Value(1234.56)}, {Value("3010-2"), Value(45.0)}}});
  report::FunctionTable functions;
  // The template's calls resolve through this table; Otra is not registered here, so it yields
  // nothing.
  registerReportFunctions(functions);
  report::ReportRun run;
  // ReportName() in the template returns this name.
  run.reportName = "RepSalidasTempxPeriodo.fr3";
  orva::test::TempDir dir;
  const std::string pdf = (dir.path() / "funciones.pdf").string();
  report::ReportEngine(functions).exportPdf(t, data, run, pdf);
  const std::string text = report::test::pdfText(pdf);
  // With both flags true, 1234.56 spells out the pesos and prints 56/100 M.N. The function's
  // leading and trailing blanks land between the colon and the bar.
  EXPECT_NE(text.find("3010-1: UN MIL DOSCIENTOS TREINTA Y CUATRO PESOS 56/100 M.N. |"), std::string::npos) << text;
  EXPECT_NE(text.find("3010-2: CUARENTA Y CINCO PESOS 00/100 M.N. |"), std::string::npos) << text;
  // An unknown function gives no value: nothing between the blank and "fin".
  EXPECT_NE(text.find("WEB RepSalidasTempxPeriodo.fr3 3010 1234.6 1234.5 x x fin"), std::string::npos) << text;
}

}  // namespace
}  // namespace orva::reports
