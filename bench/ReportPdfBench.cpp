// Renders N synthetic declaration lines through the report engine into a PDF:
// a landscape table of eight columns with a repeated column header, a group
// footer per declaration and "Página x de y" at the foot of every page. The
// rows are generated on the fly, so the peak memory is the engine's own.
//
//   report_pdf_bench ROWS OUT.pdf
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/report/ReportEngine.h"

using namespace orva::report;

namespace {

// The report layout: the eight header cells tile the 259-wide band (35+18+12+30+100+20+30+14 =
// 259), and the data band reuses the same x and width for each column. The group on
// Command.Pedimento is what makes the per-declaration footer with its Sum of Cantidad.
constexpr const char* kTemplate = R"(<report title="Entradas">
  <page size="Letter" orientation="landscape" marginLeft="10" marginTop="10" marginRight="10" marginBottom="10"/>
  <font id="default" size="7"/>
  <font id="bold" size="7" bold="true"/>
  <dataset name="Command" description="Main"/>
  <columnHeader height="5">
    <rect x="0" y="0" width="259" height="5" fill="#E6E6E6"/>
    <text x="0" y="0" width="35" height="5" font="bold">Pedimento</text>
    <text x="35" y="0" width="18" height="5" font="bold">Fecha</text>
    <text x="53" y="0" width="12" height="5" font="bold">Clave</text>
    <text x="65" y="0" width="30" height="5" font="bold">No. de parte</text>
    <text x="95" y="0" width="100" height="5" font="bold">Descripción</text>
    <text x="195" y="0" width="20" height="5" font="bold">Fracción</text>
    <text x="215" y="0" width="30" height="5" font="bold" align="right">Cantidad</text>
    <text x="245" y="0" width="14" height="5" font="bold">UM</text>
  </columnHeader>
  <group expression="Command.Pedimento">
    <groupFooter height="4.5">
      <text x="95" y="0" width="120" height="4.5" font="bold" align="right">Total [Command.Pedimento]:</text>
      <text x="215" y="0" width="30" height="4.5" font="bold" align="right" format="#,##0.000">[Sum(Command.Cantidad)]</text>
    </groupFooter>
  </group>
  <masterData dataset="Command" height="4">
    <text x="0" y="0" width="35" height="4">[Command.Pedimento]</text>
    <text x="35" y="0" width="18" height="4">[Command.Fecha]</text>
    <text x="53" y="0" width="12" height="4">[Command.Clave]</text>
    <text x="65" y="0" width="30" height="4">[Command.Parte]</text>
    <text x="95" y="0" width="100" height="4">[Command.Descripcion]</text>
    <text x="195" y="0" width="20" height="4">[Command.Fraccion]</text>
    <text x="215" y="0" width="30" height="4" align="right" format="#,##0.000">[Command.Cantidad]</text>
    <text x="245" y="0" width="14" height="4">[Command.UM]</text>
  </masterData>
  <pageFooter height="5">
    <text x="0" y="0" width="259" height="5" align="right">Página [Page] de [TotalPages]</text>
  </pageFooter>
</report>)";

// A data source that makes each value from the current row number, so no row is ever stored.
class SyntheticSource : public DataSource {
 public:
  explicit SyntheticSource(long long rows) : rows_(rows) {}
  // Restarts the count at zero on every open, so a reopened source yields the same rows again.
  void open(const std::vector<ParameterDef>&) override { row_ = 0; }
  const std::vector<std::string>& fieldNames() const override { return names_; }
  // Pre-increments, so the first call moves to row 1 and the rows seen are 1 to rows_. With rows_
  // at zero or below, the first call already returns false.
  bool next() override { return ++row_ <= rows_; }
  // Column f follows the order of names_. Pedimento changes every five rows (i / 5: rows 1–4 give
  // 4000000, rows 5–9 give 4000001), so most groups hold five lines. Month 1 + i % 12 and day 1 +
  // i % 28 always form a valid date. Cantidad is (i % 10000) / 8.0, for example 0.125 at row 1.
  Value value(std::size_t f) const override {
    const long long i = row_;
    switch (f) {
      case 0:
        return Value("24-3010-" + std::to_string(4000000 + i / 5));
      case 1:
        return Value(DateTime{2024, static_cast<int>(1 + i % 12), static_cast<int>(1 + i % 28)});
      case 2:
        return Value("IN");
      case 3:
        return Value("MP-" + std::to_string(i % 5000));
      case 4:
        return Value("Componente de ensamble número " + std::to_string(i % 977) + " de acero inoxidable");
      case 5:
        return Value("8544" + std::to_string(1000 + i % 9000));
      case 6:
        return Value(static_cast<double>(i % 10000) / 8.0);
      default:
        return Value("KG");
    }
  }
  void close() override {}

 private:
  // row_ is the current row, 0 before the first next().
  long long rows_, row_ = 0;
  std::vector<std::string> names_{"Pedimento", "Fecha", "Clave", "Parte", "Descripcion", "Fraccion", "Cantidad", "UM"};
};

// Hands every dataset of the template a fresh source with the same row count.
class SyntheticProvider : public DataProvider {
 public:
  explicit SyntheticProvider(long long rows) : rows_(rows) {}
  std::unique_ptr<DataSource> dataSource(const DatasetDef&) override {
    return std::make_unique<SyntheticSource>(rows_);
  }

 private:
  long long rows_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ROWS OUT.pdf\n", argv[0]);
    return 2;
  }
  // atoll gives 0 for text that is not a number, which renders a report with no data rows.
  const long long rows = std::atoll(argv[1]);
  FunctionTable functions;
  SyntheticProvider provider(rows);
  ReportRun run;
  run.reportName = "bench";
  // The stats come back from the export, so the row and page counts printed are the engine's own.
  ReportStats stats = ReportEngine(functions).exportPdf(Template::parse(kTemplate), provider, run, argv[2]);
  std::printf("rows=%lld pages=%d\n", stats.masterRows, stats.pages);
  return 0;
}
