/*
 * Tests the report module from its smallest pieces up to finished PDF files: expression parsing
 * and evaluation against a fake context, number and date formatting, template parsing with its
 * error messages, and whole reports laid out by ReportEngine::exportPdf from in-memory tables. The
 * PDF tests write into a temporary directory owned by the ReportPdf fixture. They read each result
 * back through the test helpers (page count, text per page, word boxes, rendered pictures,
 * document information). They check layout rules such as repeated headers, continued groups, rows
 * kept whole and page numbering. Failure tests use a data source that throws partway and a
 * progress hook that throws, and check that no output file remains.
 */
#include "platform/report/ReportEngine.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "platform/report/DisplayFormat.h"
#include "platform/report/MemoryDataSet.h"
#include "platform/report/ReportError.h"
#include "platform/report/ReportTestSupport.h"
#include "support/TestSupport.h"

namespace orva::report {
namespace {

using test::occurrences;
using test::pdfInfo;
using test::pdfPages;
using test::pdfText;

// ---- expressions ----

class FakeContext : public EvalContext {
 public:
  // Answers only the names the expression cases use and throws ReportError for any other, so a
  // case that resolves a name wrongly fails loudly instead of quietly yielding null. The
  // comparisons use upper-case names, so mixed-case spellings such as command.nombre pass only if
  // the parser upper-cases dataset and field before calling. A bare name arrives with an empty
  // dataset.
  Value name(const std::string& dataset, const std::string& name) override {
    if (dataset == "COMMAND" && name == "CANTIDAD") return Value(12.5);
    if (dataset == "COMMAND" && name == "NOMBRE") return Value("Año");
    if (dataset.empty() && name == "NULO") return Value();
    if (dataset.empty() && name == "FECHA") return Value(DateTime{2026, 3, 31});
    throw ReportError("desconocido " + dataset + "." + name);
  }
  // Only DOBLE is known here. Returning nullopt for any other name leaves the engine to decide
  // what an unknown function gives, which the NoExiste case expects to be a null value.
  std::optional<Value> call(const std::string& upperName, const std::vector<Value>& args) override {
    if (upperName == "DOBLE") return Value(args.at(0).toNumber() * 2);
    return std::nullopt;
  }
  // Returns 100 plus the slot so a case can tell aggregates apart: Sum(...) + Count() gives 201
  // only if the two aggregates get the distinct slots 0 and 1. This fake never looks at an
  // aggregate's argument.
  Value aggregate(int slot) override { return Value(100.0 + slot); }
};

// Each case parses and evaluates with a fresh context. Worked examples: 10 - 4 - 3 gives 3, so
// subtraction groups to the left; -12.5 / 5 gives -2.5, so unary minus binds to the name;
// IIf(Nulo, 1, 2) takes the false branch for a null condition; Nulo + 2 gives 2 while Nulo + Nulo
// stays null. A doubled single quote inside a single-quoted string is one quote, and a
// double-quoted string may hold a single quote.
TEST(ReportExpression, EvaluatesOperatorsNamesAndCalls) {
  struct Case {
    const char* text;
    Value expected;
  } cases[] = {
      {"1 + 2 * 3", Value(7.0)},
      {"(1 + 2) * 3", Value(9.0)},
      {"-Command.Cantidad / 5", Value(-2.5)},
      {"10 - 4 - 3", Value(3.0)},
      {"'Total: ' & 3", Value("Total: 3")},
      {"'A' + 1", Value("A1")},  // + joins when a side is text
      {"command.nombre & ''", Value("Año")},
      {"\"it's\" & 'x''y'", Value("it'sx'y")},
      {"IIf(Command.Cantidad > 10, 'alto', 'bajo')", Value("alto")},
      {"IIf(Nulo, 1, 2)", Value(2.0)},
      {"Command.Cantidad >= 12.5 and not (1 = 2)", Value(true)},
      {"1 <> 1 or 'b' > 'a'", Value(true)},
      {"Fecha = Fecha", Value(true)},
      {"Nulo + Nulo", Value()},
      {"Nulo + 2", Value(2.0)},
      {"Doble(4)", Value(8.0)},
      {"NoExiste(1, 2)", Value()},  // unknown function: no value
      {"Sum(Command.Cantidad) + Count()", Value(201.0)},
  };
  for (const Case& c : cases) {
    // Tags any failure with the expression text, since every case shares the one EXPECT below.
    SCOPED_TRACE(c.text);
    FakeContext context;
    EXPECT_EQ(Expression::parse(c.text).evaluate(context), c.expected);
  }
}

// Every malformed text must fail at parse time with a TemplateError naming a position. That
// includes the three 5000-deep inputs: nested parentheses, stacked minus signs and a chain of 5000
// additions. So expression size is limited, not only syntax checked. Division by zero and
// multiplying text fail only when evaluated, as ReportError.
TEST(ReportExpression, RejectsMalformedTextWithItsPosition) {
  const std::string deep = std::string(5000, '(') + "1" + std::string(5000, ')');
  const std::string negations = std::string(5000, '-') + "1";
  std::string chain = "1";
  for (int i = 0; i < 5000; ++i) chain += " + 1";
  // Sum(Sum(1)) nests aggregates, Sum() lacks its argument, IIf(1, 2) lacks a branch and # is not
  // a token; each needs the same positioned error.
  for (const std::string& text :
       {std::string("1 +"), std::string("(1 + 2"), std::string("'abierto"), std::string("Command."), std::string("1 2"),
        std::string("Sum(Sum(1))"), std::string("Sum()"), std::string("IIf(1, 2)"), std::string("#"), deep, negations,
        chain}) {
    // Only the first 40 characters are traced, so the 5000-character inputs do not flood the
    // output.
    SCOPED_TRACE(text.substr(0, 40));
    try {
      Expression::parse(text);
      ADD_FAILURE() << "accepted";
    } catch (const TemplateError& e) {
      EXPECT_NE(std::string(e.what()).find("posición"), std::string::npos) << e.what();
    }
  }
  FakeContext context;
  EXPECT_THROW(Expression::parse("1 / 0").evaluate(context), ReportError);
  EXPECT_THROW(Expression::parse("'abc' * 2").evaluate(context), ReportError);
}

// The six parts of the sample are "Página ", [Page], " de ", [TotalPages], " [x] " and the
// expression 'a]b'. A doubled [[ gives one literal bracket and the following ] stays literal,
// while a ] inside a quoted string does not end the expression. An unclosed [ is a TemplateError.
TEST(ReportExpression, TextTemplateSplitsEmbeddedExpressions) {
  TextTemplate t = TextTemplate::parse("Página [Page] de [TotalPages] [[x] ['a]b']");
  ASSERT_EQ(t.parts().size(), 6u);
  EXPECT_EQ(t.parts()[0].literal, "Página ");
  EXPECT_TRUE(t.parts()[1].expression.has_value());
  EXPECT_TRUE(t.usesTotalPages());
  EXPECT_EQ(t.parts()[4].literal, " [x] ");
  EXPECT_THROW(TextTemplate::parse("Total [Sum(x)"), TemplateError);
}

// Worked cases: 2.675 with 0.00 gives 2.68 although the double lies just below 2.675, so rounding
// must not follow the binary value. 0.5 rounds up to 1, and -0.001 rounds to 0.00 with no minus
// sign. #.## drops the leading zero of 0.25, 000 pads 42 to 042, and text around the digit pattern
// such as $ and USD is copied. An empty pattern prints the shortest form, 3.5.
TEST(ReportFormat, NumbersAndDates) {
  struct Case {
    double value;
    const char* pattern;
    const char* expected;
  } numbers[] = {
      {1234567.891, "#,##0.00", "1,234,567.89"},
      {-1234.5, "#,##0.00", "-1,234.50"},
      {2.675, "0.00", "2.68"},
      {0.5, "#,##0", "1"},
      {-0.001, "0.00", "0.00"},
      {7, "$#,##0.00 USD", "$7.00 USD"},
      {0.25, "#.##", ".25"},
      {42, "000", "042"},
      {3.5, "", "3.5"},
  };
  for (const Case& c : numbers) {
    SCOPED_TRACE(testing::Message() << c.value << " " << c.pattern);
    EXPECT_EQ(formatNumber(c.value, c.pattern), c.expected);
  }
  // In these patterns mm after dd is the month and nn the minutes; single d and m print without
  // padding and yy gives the last two digits. formatValue falls back to dd/mm/yyyy for a date with
  // no pattern and prints text untouched whatever the patterns.
  DateTime d{2026, 3, 5, 14, 7, 9};
  EXPECT_EQ(formatDate(d, "dd/mm/yyyy hh:nn:ss"), "05/03/2026 14:07:09");
  EXPECT_EQ(formatDate(d, "d-m-yy"), "5-3-26");
  EXPECT_EQ(formatValue(Value(DateTime{2026, 1, 31}), "", ""), "31/01/2026");
  EXPECT_EQ(formatValue(Value("texto"), "0.00", "yyyy"), "texto");
}

// ---- templates ----

TEST(ReportTemplate, DamagedTemplatesGiveClearErrors) {
  // Each damaged template must be refused with a TemplateError that names the problem. The cases
  // cover empty input, non-XML bytes, the XML line of a malformed tag, an unknown root or element,
  // a bad or missing height, an unknown font id, a bad expression and an unknown attribute. They
  // also cover a colour not in #RRGGBB form, an aggregate in a page header, an undeclared dataset,
  // a master without link, an unknown page size, a malformed link list, a detail dataset not
  // declared with master A, a date parameter not written year first, a bad by expression and a
  // non-boolean repeat.
  struct Case {
    std::string xml;
    const char* mentions;
  } cases[] = {
      {"", "vacío"},
      {"\x01\x02 basura binaria", "XML"},
      {std::string("\x1f\x8b\x08\x00\x00\x00", 6), "XML"},  // a compressed file, not a template
      {"<report><pageHeader height='5'>", "línea 1"},
      {"<report>\n<pageHeader height='5'></pageFooter></report>", "línea 2"},
      {"<informe/>", "<report>"},
      {"<report><banda height='3'/></report>", "<banda>"},
      {"<report><pageHeader height='abc'/></report>", "\"height\""},
      {"<report><pageHeader/></report>", "\"height\""},
      {"<report><pageHeader height='5'><text x='0' y='0' width='10' height='5' "
       "font='nada'>x</text></pageHeader></report>",
       "nada"},
      {"<report><pageHeader height='5'><text x='0' y='0' width='10' height='5'>[1 +]</text></pageHeader></report>",
       "posición"},
      {"<report><pageHeader height='5'><text x='0' y='0' width='10' height='5' colour='#000000'>x</text></pageHeader>"
       "</report>",
       "colour"},
      {"<report><pageHeader height='5'><text x='0' y='0' width='10' height='5' color='rojo'>x</text></pageHeader>"
       "</report>",
       "#RRGGBB"},
      {"<report><pageHeader height='5'><text x='0' y='0' width='10' height='5'>[Sum(1)]</text></pageHeader></report>",
       "Sum"},
      {"<report><masterData dataset='Command' height='5'/></report>", "Command"},
      {"<report><dataset name='A'/><dataset name='B' master='A'/></report>", "link"},
      {"<report><page size='A9'/></report>", "A9"},
      {"<report><dataset name='A'/><dataset name='B' master='A' link='P=,Q'/></report>", "enlace"},
      {"<report><dataset name='A'/><dataset name='B'/><group expression='1'><detailData dataset='B' height='4'/>"
       "</group><masterData dataset='A' height='5'/></report>",
       "master=\"A\""},
      {"<report><dataset name='A'><parameter name='F' type='date' value='31/01/2026'/></dataset></report>",
       "aaaa-mm-dd"},
      {"<report><dataset name='A'/><group expression='1'><groupFooter height='5' by='Sum(1)'/></group>"
       "<masterData dataset='A' height='5'/></report>",
       "Sum"},
      {"<report><dataset name='A'/><group expression='1'><groupHeader height='5' repeat='quizá'/></group>"
       "<masterData dataset='A' height='5'/></report>",
       "true o false"},
      {"<report><reportSummary height='5' by='(1'/></report>", "posición"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    try {
      Template::parse(c.xml);
      ADD_FAILURE() << "accepted";
    } catch (const TemplateError& e) {
      std::string what = e.what();
      const std::string damaged = "La plantilla del reporte está dañada";
      const std::size_t at = what.find(damaged);
      EXPECT_NE(at, std::string::npos) << what;
      // Said once: a located error is not located again by an outer reader.
      EXPECT_EQ(what.find(damaged, at + 1), std::string::npos) << what;
      EXPECT_NE(what.find(c.mentions), std::string::npos) << what;
    }
  }
}

// Letter in landscape swaps its sides to 279.4 by 215.9 mm. Dataset and parameter lookups ignore
// case, as command and fechaini show. A date parameter's yyyy-mm-dd value becomes a DateTime and a
// number parameter a double.
TEST(ReportTemplate, ReadsPageDatasetsAndParameters) {
  Template t = Template::parse(R"(<report name="R" title="T">
    <page size="Letter" orientation="landscape" marginLeft="12"/>
    <dataset name="Command" description="Main">
      <statement>SELECT 1 WHERE a >= :FechaIni</statement>
      <parameter name="FechaIni" type="date" value="2026-01-31"/>
      <parameter name="Tope" type="number" value="50"/>
    </dataset>
    <dataset name="Contribuciones" master="Command" link="Pex_Consecutivo"/>
  </report>)");
  EXPECT_DOUBLE_EQ(t.pageWidth, 279.4);
  EXPECT_DOUBLE_EQ(t.pageHeight, 215.9);
  EXPECT_DOUBLE_EQ(t.marginLeft, 12);
  // ASSERT stops the test here, before the dereferences below, if the lookup failed.
  ASSERT_NE(t.dataset("command"), nullptr);
  EXPECT_EQ(t.dataset("Command")->description, "Main");
  EXPECT_EQ(t.dataset("Command")->statement, "SELECT 1 WHERE a >= :FechaIni");
  EXPECT_EQ(t.dataset("Command")->parameter("fechaini")->value, Value(DateTime{2026, 1, 31}));
  EXPECT_EQ(t.dataset("Command")->parameter("Tope")->value, Value(50.0));
  // The link parameter exists even when not declared.
  EXPECT_NE(t.dataset("Contribuciones")->parameter("Pex_Consecutivo"), nullptr);
  EXPECT_EQ(t.dataset("Contribuciones")->linkField, "Pex_Consecutivo");
}

// ---- whole reports ----

// Master rows: 3 groups of 30 declarations; every 10th has a description long
// enough to wrap over several lines; even declarations have two taxes.
constexpr const char* kEntriesTemplate = R"(<report name="Entradas" title="Entradas de prueba">
  <page size="Letter" marginLeft="10" marginTop="10" marginRight="10" marginBottom="10"/>
  <font id="bold" family="DejaVu Sans" size="9" bold="true"/>
  <font id="small" size="7"/>
  <dataset name="Command" description="Main">
    <parameter name="FechaIni" type="date" value="2026-01-01"/>
  </dataset>
  <dataset name="Contribuciones" master="Command" link="Pex_Consecutivo"/>
  <reportTitle height="10">
    <text x="0" y="0" width="195" height="8" font="bold">REPORTE DE ENTRADAS de [Empresa]</text>
  </reportTitle>
  <pageHeader height="6">
    <text x="0" y="0" width="195" height="5" font="small">Periodo desde [Command.FechaIni] ([ReportName])</text>
  </pageHeader>
  <columnHeader height="6">
    <rect x="0" y="0" width="195" height="6" fill="#DDDDDD"/>
    <text x="0" y="0" width="40" height="6" font="bold">Pedimento</text>
    <text x="40" y="0" width="110" height="6" font="bold">Descripción</text>
    <text x="150" y="0" width="45" height="6" font="bold" align="right">Cantidad</text>
  </columnHeader>
  <group expression="Command.Grupo">
    <groupHeader height="6"><text x="0" y="0" width="195" height="6" font="bold">Grupo [Command.Grupo]</text></groupHeader>
    <groupFooter height="6">
      <text x="0" y="0" width="120" height="6">Total del grupo [Command.Grupo]:</text>
      <text x="120" y="0" width="30" height="6" align="right">[Count()] filas</text>
      <text x="150" y="0" width="45" height="6" align="right" format="#,##0.00">[Sum(Command.Cantidad)]</text>
    </groupFooter>
  </group>
  <masterData dataset="Command" height="5">
    <text x="0" y="0" width="40" height="5">[Command.Numero]</text>
    <text x="40" y="0" width="110" height="5" stretch="true">[Command.Descripcion]</text>
    <text x="150" y="0" width="45" height="5" align="right" format="#,##0.00">[Command.Cantidad]</text>
    <line x1="0" y1="5" x2="195" y2="5" width="0.1" color="#999999"/>
  </masterData>
  <detailData dataset="Contribuciones" height="4">
    <text x="45" y="0" width="100" height="4" font="small">Contribución [Contribuciones.Clave] de [Command.Numero]: [Contribuciones.Importe]</text>
  </detailData>
  <reportSummary height="8">
    <text x="0" y="1" width="150" height="6" font="bold">Total general ([Count()] filas, máximo [Max(Command.Cantidad)]):</text>
    <text x="150" y="1" width="45" height="6" font="bold" align="right" format="#,##0.00">[Sum(Command.Cantidad)]</text>
  </reportSummary>
  <pageFooter height="6">
    <line x1="0" y1="0" x2="195" y2="0"/>
    <text x="0" y="1" width="195" height="5" align="right" font="small">Página [Page] de [TotalPages]</text>
  </pageFooter>
</report>)";

// Pads the row number to seven digits, so numero(42) is 3010-1234-0000042 and numero(1) is never a
// prefix of numero(10). The checks below add a following space or colon to tell a master row from
// its detail rows.
std::string numero(int i) {
  char b[32];
  std::snprintf(b, sizeof b, "3010-1234-%07d", i);
  return b;
}

// Builds the master and tax tables for rows 1 to rows. Row i falls in group A for 1-30, B for
// 31-60 and C for 61-90, since (i - 1) / 30 is added to 'A'; it has Cantidad 1.5 × i. Even rows
// get two taxes, DTA 10 × i and IGI 20 × i, so row 4's IGI is 80. Every tenth description gains
// forty extra words and ends in FIN-i, which the page checks use to see that a wrapped row was not
// split.
MemoryProvider entriesData(int rows) {
  MemoryTable master{{"Pex_Consecutivo", "Numero", "Grupo", "Descripcion", "Cantidad"}, {}};
  MemoryTable taxes{{"Pex_Consecutivo", "Clave", "Importe"}, {}};
  for (int i = 1; i <= rows; ++i) {
    std::string description = "Pieza de acero número " + std::to_string(i) + " del año";
    if (i % 10 == 0) {
      for (int w = 0; w < 40; ++w) description += " palabra";
      description += " FIN-" + std::to_string(i);
    }
    std::string group(1, static_cast<char>('A' + (i - 1) / 30));
    master.rows.push_back({Value(i), Value(numero(i)), Value(group), Value(description), Value(i * 1.5)});
    if (i % 2 == 0) {
      taxes.rows.push_back({Value(i), Value("DTA"), Value(i * 10)});
      taxes.rows.push_back({Value(i), Value("IGI"), Value(i * 20)});
    }
  }
  MemoryProvider provider;
  provider.add("Command", std::move(master));
  provider.add("Contribuciones", std::move(taxes));
  return provider;
}

// Run settings shared by the tests on the entries template: the report name and the Empresa
// variable feed the title and page header texts, and info supplies the PDF document information.
ReportRun entriesRun() {
  ReportRun run;
  run.reportName = "ReporteDePrueba";
  run.variables["Empresa"] = Value("Maquiladora Niño S.A.");
  run.info.title = "Reporte de entradas";
  run.info.creator = "Módulo de reportes de prueba";
  run.info.author = "Usuario de prueba";
  return run;
}

// Gives each test its own temporary directory, with pdf() building file paths inside it, and a
// function table that every ReportEngine in these tests is built from.
class ReportPdf : public testing::Test {
 protected:
  std::string pdf(const char* name) const { return (dir_.path() / name).string(); }
  orva::test::TempDir dir_;
  FunctionTable functions_;
};

// Ninety rows on Letter pages must give at least three pages, with stats agreeing with the file's
// page count. Each master row must appear exactly once, found as its number followed by a space,
// and each even row's two tax lines as the number followed by a colon. The title band shows only
// on page 1, while the page header, column header and footer repeat on every page.
TEST_F(ReportPdf, MultiPageReportRepeatsHeadersNumbersPagesAndNeverCutsRows) {
  Template t = Template::parse(kEntriesTemplate);
  MemoryProvider data = entriesData(90);
  ReportEngine engine(functions_);
  ReportStats stats = engine.exportPdf(t, data, entriesRun(), pdf("entradas.pdf"));
  EXPECT_EQ(stats.masterRows, 90);
  const int pages = pdfPages(pdf("entradas.pdf"));
  ASSERT_GE(pages, 3);
  EXPECT_EQ(stats.pages, pages);

  const std::string all = pdfText(pdf("entradas.pdf"));
  EXPECT_EQ(occurrences(all, "REPORTE DE ENTRADAS de Maquiladora Niño S.A."), 1);  // title: first page only
  for (int i = 1; i <= 90; ++i) {
    EXPECT_EQ(occurrences(all, numero(i) + " "), 1) << i;                   // its row
    EXPECT_EQ(occurrences(all, numero(i) + ":"), i % 2 == 0 ? 2 : 0) << i;  // its detail rows
  }

  for (int p = 1; p <= pages; ++p) {
    SCOPED_TRACE(testing::Message() << "page " << p);
    const std::string text = pdfText(pdf("entradas.pdf"), p);
    EXPECT_NE(text.find("Página " + std::to_string(p) + " de " + std::to_string(pages)), std::string::npos);
    EXPECT_NE(text.find("Descripción"), std::string::npos);  // column header on every page
    EXPECT_NE(text.find("Periodo desde 01/01/2026 (ReporteDePrueba)"), std::string::npos);
  }
  // A wrapped row stays whole on the page where it starts.
  for (int i = 10; i <= 90; i += 10) {
    for (int p = 1; p <= pages; ++p) {
      const std::string text = pdfText(pdf("entradas.pdf"), p);
      if (text.find(numero(i) + " ") != std::string::npos) {
        EXPECT_NE(text.find("FIN-" + std::to_string(i)), std::string::npos) << "row " << i << " cut on page " << p;
      }
    }
  }
  // A group header stays on the page of the group's first row; on the pages
  // the group goes on to, it shows again as continued.
  for (int p = 1; p <= pages; ++p) {
    const std::string text = pdfText(pdf("entradas.pdf"), p);
    // A header counts as printed fresh on a page when it occurs more often than its continued
    // form, since every continued header also contains the plain text. Such a page must hold the
    // group's first row, 31 for B and 61 for C.
    auto first = [&](const std::string& header) {
      return occurrences(text, header) > occurrences(text, header + " (continúa)");
    };
    EXPECT_TRUE(!first("Grupo B") || text.find(numero(31)) != std::string::npos) << p;
    EXPECT_TRUE(!first("Grupo C") || text.find(numero(61)) != std::string::npos) << p;
  }
  // Group footers and summary: 1.5 × (1 + ... + 30) = 697.50, and so on.
  EXPECT_NE(all.find("Total del grupo A:"), std::string::npos);
  EXPECT_NE(all.find("697.50"), std::string::npos);
  EXPECT_NE(all.find("2,047.50"), std::string::npos);  // group B: 1.5 × (31 + ... + 60)
  EXPECT_NE(all.find("3,397.50"), std::string::npos);  // group C
  // Each group has thirty rows, so Count() prints 30 filas in each of the three group footers and
  // nowhere else.
  EXPECT_EQ(occurrences(all, "30 filas"), 3);
  // Count() over all rows is 90 and Max is 1.5 × 90 = 135, printed without a pattern as 135; the
  // grand total is 1.5 × 4095 = 6,142.50.
  EXPECT_NE(all.find("Total general (90 filas, máximo 135):"), std::string::npos);
  EXPECT_NE(all.find("6,142.50"), std::string::npos);
  EXPECT_NE(all.find("Contribución IGI de " + numero(4) + ": 80"), std::string::npos);
  // The summary comes after the last row, the last group's footer before it.
  EXPECT_LT(all.find(numero(90)), all.find("Total del grupo C:"));
  EXPECT_LT(all.find("Total del grupo C:"), all.find("Total general"));
  // Group headers come before their first row.
  EXPECT_LT(all.find("Grupo B"), all.find(numero(31)));
  // B's header must also come after A's last row, 30, not merely before B's first row.
  EXPECT_GT(all.find("Grupo B"), all.find(numero(30)));
}

// Fault: a declaration's footer stood alone at the top of a page, and the
// lines or taxes of a declaration carried over to the next page had no
// heading there. Bands of 5 mm on a body of 259.4 mm: declaration A fills
// page 1 up to its footer, B's taxes start exactly at the foot of page 2 and
// C's lines run over onto page 4.
TEST_F(ReportPdf, GroupsThatCrossAPageRepeatTheirHeaderAndKeepTheFooterWithALine) {
  // Every band is 5 mm, so 51 bands fit in the 259.4 mm body and 52 do not. Page 1 holds A's
  // header and lines A-1 to A-49, which is 50 bands; placing A-50 there would leave the footer
  // alone, so A-50 moves down with it. Page 2 is then exactly full with 51 bands: continued A
  // header, A-50, A's footer, B's header, 46 lines and B's footer. That leaves B's taxes to open
  // page 3 under a continued header.
  Template t = Template::parse(R"(<report>
    <page size="Letter" marginTop="10" marginBottom="10"/>
    <dataset name="Command"/>
    <dataset name="Impuestos" master="Command" link="Numero"/>
    <group expression="Command.Numero">
      <groupHeader height="5"><text x="0" y="0" width="190" height="5">Pedimento [Command.Numero]</text></groupHeader>
      <groupFooter height="5"><text x="0" y="0" width="190" height="5">Fin de [Command.Numero]</text></groupFooter>
      <detailData dataset="Impuestos" height="5">
        <text x="10" y="0" width="180" height="5">Impuesto [Impuestos.Clave] de [Command.Numero]</text>
      </detailData>
    </group>
    <masterData dataset="Command" height="5">
      <text x="0" y="0" width="190" height="5">Linea [Command.Numero]-[Command.Partida]</text>
    </masterData>
  </report>)");
  // Row counts per declaration: A 50, B 46, C 60. Page 3 takes the continued B header, two taxes,
  // C's header and C-1 to C-47, which is 51 bands. Page 4 ends with C's footer followed by C's one
  // tax.
  MemoryTable lines{{"Numero", "Partida"}, {}};
  for (const auto& [numero, count] : {std::pair{"A", 50}, {"B", 46}, {"C", 60}})
    for (int i = 1; i <= count; ++i) lines.rows.push_back({Value(numero), Value(i)});
  MemoryTable taxes{{"Numero", "Clave"},
                    {{Value("B"), Value("DTA")}, {Value("B"), Value("PRV")}, {Value("C"), Value("DTA")}}};
  MemoryProvider data;
  data.add("Command", std::move(lines));
  data.add("Impuestos", std::move(taxes));
  ReportStats stats = ReportEngine(functions_).exportPdf(t, data, {}, pdf("cortes.pdf"));
  ASSERT_EQ(stats.pages, 4);

  // Returns a page's text lines with leading blanks and form feeds removed and empty lines
  // dropped, so the first entry is the first printed band.
  auto pageLines = [&](int page) {
    std::vector<std::string> out;
    std::istringstream text(pdfText(pdf("cortes.pdf"), page));
    for (std::string line; std::getline(text, line);) {
      line.erase(0, line.find_first_not_of(" \f"));
      if (!line.empty()) out.push_back(line);
    }
    return out;
  };
  struct Expected {
    int page;
    std::vector<std::string> first;  // the page's first lines
    const char* last;
  } expected[] = {
      {1, {"Pedimento A", "Linea A-1"}, "Linea A-49"},
      {2, {"Pedimento A (continúa)", "Linea A-50", "Fin de A", "Pedimento B", "Linea B-1"}, "Fin de B"},
      {3, {"Pedimento B (continúa)", "Impuesto DTA de B", "Impuesto PRV de B", "Pedimento C"}, "Linea C-47"},
      {4, {"Pedimento C (continúa)", "Linea C-48"}, "Impuesto DTA de C"},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(testing::Message() << "page " << e.page);
    const std::vector<std::string> got = pageLines(e.page);
    // The ASSERT guards the index loop below against a page with fewer lines than expected.
    ASSERT_GE(got.size(), e.first.size());
    for (std::size_t i = 0; i < e.first.size(); ++i) EXPECT_EQ(got[i], e.first[i]);
    EXPECT_EQ(got.back(), e.last);
  }
}

// Fault: a description with a line break was squeezed into its fixed row and
// printed over the rows around it. A stretching text makes its row grow; one
// that does not stretch shows the whole lines that fit and ends in an
// ellipsis. Read back as words with their boxes and as a picture.
TEST_F(ReportPdf, MultiLineTextsGrowTheirRowOrEndInAnEllipsisAndNothingOverprints) {
  // Each row has four boxes 4.5 mm high at font size 7: the number, a stretching description, a
  // plain description and a wrapping description. The four descriptions cycle by row: one line, a
  // CR LF break, two LF breaks, and one long sentence that must wrap. Ninety rows split between
  // group A (the first 60) and group B run past a page, so group A must continue on page 2.
  Template t = Template::parse(R"(<report>
    <page size="Letter" marginTop="10" marginBottom="10"/>
    <font id="default" size="7"/>
    <dataset name="Command"/>
    <columnHeader height="6"><text x="0" y="0" width="190" height="6">Partida / Descripción</text></columnHeader>
    <group expression="Command.Grupo">
      <groupHeader height="5"><text x="0" y="0" width="190" height="5">Grupo [Command.Grupo]</text></groupHeader>
    </group>
    <masterData dataset="Command" height="4.5">
      <text x="0" y="0" width="20" height="4.5" valign="center">[Command.Partida]</text>
      <text x="20" y="0" width="60" height="4.5" valign="center" stretch="true">[Command.Descripcion]</text>
      <text x="82" y="0" width="60" height="4.5" valign="center">[Command.Descripcion]</text>
      <text x="144" y="0" width="46" height="4.5" valign="center" wrap="true">[Command.Descripcion]</text>
    </masterData>
  </report>)");
  const std::vector<std::string> descriptions = {
      "Arnés principal", "Arnés de tablero\r\nUso exclusivo en ensamble",
      "Conector hembra\nRevisión pendiente\nLote piloto",
      "Cable de cobre calibre doce con aislamiento de PVC para tensión de hasta mil voltios, en carrete de "
      "quinientos metros con certificado FINAL"};
  MemoryTable rows{{"Grupo", "Partida", "Descripcion"}, {}};
  for (int i = 0; i < 90; ++i)
    rows.rows.push_back({Value(i < 60 ? "A" : "B"), Value("P-" + std::to_string(i + 1)), Value(descriptions[i % 4])});
  MemoryProvider data;
  data.add("Command", std::move(rows));
  ReportStats stats = ReportEngine(functions_).exportPdf(t, data, {}, pdf("renglones.pdf"));
  ASSERT_GE(stats.pages, 2);

  const std::vector<test::PdfWord> words = test::pdfWords(pdf("renglones.pdf"));
  ASSERT_FALSE(words.empty());
  // Any two words whose boxes overlap on a page mean one band was drawn over another.
  for (const auto& [a, b] : test::overlappingWords(words))
    ADD_FAILURE() << "page " << a.page << ": \"" << a.text << "\" (" << a.xMin << ", " << a.yMin << ") over \""
                  << b.text << "\" (" << b.xMin << ", " << b.yMin << ")";
  // Each page is rendered to a picture and every word must be fully visible there. This catches
  // text clipped by its box even when no word boxes overlap.
  for (int page = 1; page <= stats.pages; ++page)
    for (const test::PdfWord& w :
         test::hiddenWords(test::pdfPicture(pdf("renglones.pdf"), page, pdf("pagina")), words, page))
      ADD_FAILURE() << "page " << page << ": \"" << w.text << "\" is not shown whole at (" << w.xMin << ", " << w.yMin
                    << ")";

  // Per row: the stretching column shows every line, starting on the row's
  // line; the other two show one line (ellipsis words hold the text they
  // stand for, blanks included).
  auto column = [](const test::PdfWord& w) {
    // Converts a word's left edge from points to millimetres and sorts it into one of the four
    // boxes; the limits fall between where the boxes start on the page.
    const double mm = w.xMin * 25.4 / 72;
    return mm < 30 ? 0 : mm < 91 ? 1 : mm < 153 ? 2 : 3;
  };
  int checked = 0;
  // Walks the words in reading order. Each P- word opens a row, and the words after it on the same
  // page, up to the next row number or a group header, belong to that row.
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i].text.rfind("P-", 0) != 0) continue;
    const test::PdfWord& number = words[i];
    const int row = std::stoi(number.text.substr(2)) - 1;
    SCOPED_TRACE(number.text);
    std::map<int, std::set<double>> lineTops;  // column -> tops of its lines
    std::string stretched;
    for (std::size_t j = i + 1; j < words.size() && words[j].page == number.page; ++j) {
      if (words[j].text.rfind("P-", 0) == 0 || words[j].text == "Grupo") break;
      // Rounding yMin to whole points groups the words of one text line, so the size of each
      // column's set counts its lines.
      lineTops[column(words[j])].insert(std::round(words[j].yMin));
      if (column(words[j]) == 1) stretched += (stretched.empty() ? "" : " ") + words[j].text;
      // No word may sit more than 1.5 pt above its row number, so a vertically centred multi-line
      // text must not be pushed up over the row before.
      EXPECT_GT(words[j].yMin, number.yMin - 1.5) << words[j].text << " above its row";
    }
    // The expected stretched text is the description with each line break replaced by one space,
    // CR LF counting as one break; for row 1 that is Arnés de tablero Uso exclusivo en ensamble.
    std::string expected = descriptions[static_cast<std::size_t>(row) % 4];
    for (std::size_t at; (at = expected.find_first_of("\r\n")) != std::string::npos;)
      expected.replace(at, expected[at] == '\r' ? 2 : 1, " ");
    EXPECT_EQ(stretched, expected);
    // Descriptions 0, 1 and 2 need 1, 2 and 3 lines, and the long sentence (index 3) is only
    // required to reach at least 3. The plain and wrapping columns must keep to one line each.
    const std::size_t lines = std::min(static_cast<std::size_t>(row % 4) + 1, std::size_t{3});
    EXPECT_GE(lineTops[1].size(), lines);
    EXPECT_EQ(lineTops[2].size(), 1u);
    EXPECT_EQ(lineTops[3].size(), 1u);
    ++checked;
  }
  // All ninety rows must have been found, so none was lost at a page break.
  EXPECT_EQ(checked, 90);
  EXPECT_NE(pdfText(pdf("renglones.pdf"), 2).find("Grupo A (continúa)"), std::string::npos);
}

// A footer or summary with by prints one line per distinct value of its expression, in order of
// first appearance, each with its own aggregates. Group 1 gives PZA with 8 + 4 = 12 over 2 rows, M
// 2.5 and KG 100.25; group 2 gives KG 1. The summary merges the groups, so KG becomes 100.25 + 1 =
// 101.25 over 2 rows.
TEST_F(ReportPdf, FootersAndSummaryGivenByPrintOneTotalLinePerValue) {
  Template t = Template::parse(R"(<report><dataset name="Command"/>
    <group expression="Command.Numero">
      <groupHeader height="5"><text x="0" y="0" width="190" height="5">Pedimento [Command.Numero]</text></groupHeader>
      <groupFooter height="5" by="Command.Unidad">
        <text x="0" y="0" width="190" height="5">Total [Command.Numero] en [Command.Unidad]: [Count()] partidas, [Sum(Command.Cantidad)]</text>
      </groupFooter>
    </group>
    <masterData dataset="Command" height="5"><text x="0" y="0" width="190" height="5">Linea [Command.Cantidad] [Command.Unidad]</text></masterData>
    <reportSummary height="5" by="Command.Unidad">
      <text x="0" y="0" width="190" height="5">Periodo en [Command.Unidad]: [Count()] partidas, [Sum(Command.Cantidad)]</text>
    </reportSummary>
  </report>)");
  MemoryTable rows{{"Numero", "Unidad", "Cantidad"},
                   {{Value("1"), Value("PZA"), Value(8)},
                    {Value("1"), Value("M"), Value(2.5)},
                    {Value("1"), Value("PZA"), Value(4)},
                    {Value("1"), Value("KG"), Value(100.25)},
                    {Value("2"), Value("KG"), Value(1)}}};
  MemoryProvider data;
  data.add("Command", std::move(rows));
  ReportEngine(functions_).exportPdf(t, data, {}, pdf("unidades.pdf"));
  std::vector<std::string> totals;
  std::istringstream text(pdfText(pdf("unidades.pdf")));
  // Keeps only total and summary lines, with their leading layout blanks and form feed trimmed.
  for (std::string line; std::getline(text, line);)
    if (line.find("Total ") != std::string::npos || line.find("Periodo ") != std::string::npos)
      totals.push_back(line.substr(line.find_first_not_of(" \f")));
  EXPECT_EQ(totals, (std::vector<std::string>{
                        "Total 1 en PZA: 2 partidas, 12",
                        "Total 1 en M: 1 partidas, 2.5",
                        "Total 1 en KG: 1 partidas, 100.25",
                        "Total 2 en KG: 1 partidas, 1",
                        "Periodo en PZA: 2 partidas, 12",
                        "Periodo en M: 1 partidas, 2.5",
                        "Periodo en KG: 2 partidas, 101.25",
                    }));

  // Without rows the summary still prints once.
  MemoryProvider none;
  none.add("Command", MemoryTable{{"Numero", "Unidad", "Cantidad"}, {}});
  ReportEngine(functions_).exportPdf(t, none, {}, pdf("sin-filas.pdf"));
  // With no row the by value is empty, Count() is 0 and Sum() prints 0, so the line reads Periodo
  // en : 0 partidas, 0.
  EXPECT_NE(pdfText(pdf("sin-filas.pdf")).find("Periodo en : 0 partidas, 0"), std::string::npos);
}

// Texts that fit their box are drawn from glyphs shaped once; they must land
// where the full layout puts them, the first time and when drawn again.
TEST_F(ReportPdf, OneLineTextsKeepTheirAlignmentInTheBox) {
  // Each word must sit at its expected edge within 1 pt. Points per millimetre are 72 / 25.4, and
  // the boxes span 10 to 90 mm from the page edge once the 10 mm margin is added. The test expects
  // left text to start 1.5 pt inside the box, right text to end 1.5 pt inside it, and centred text
  // to centre at 50 mm. Derecha and Centrado appear twice so the second drawing is checked too.
  Template t = Template::parse(R"(<report name="Alineacion">
  <page size="Letter" marginLeft="10" marginTop="10" marginRight="10" marginBottom="10"/>
  <pageHeader height="40">
    <text x="0" y="0" width="80" height="6">Izquierda</text>
    <text x="0" y="6" width="80" height="6" align="center">Centrado</text>
    <text x="0" y="12" width="80" height="6" align="right">Derecha</text>
    <text x="0" y="18" width="80" height="6" align="right">Derecha</text>
    <text x="0" y="24" width="80" height="6" align="center">Centrado</text>
  </pageHeader>
</report>)");
  MemoryProvider none;
  ReportEngine(functions_).exportPdf(t, none, {}, pdf("alineado.pdf"));
  constexpr double kPt = 72.0 / 25.4;
  const double left = 10 * kPt + 1.5, right = 90 * kPt - 1.5, center = 50 * kPt;
  const std::vector<test::PdfWord> words = test::pdfWords(pdf("alineado.pdf"));
  std::map<std::string, int> seen;
  for (const test::PdfWord& w : words) {
    SCOPED_TRACE(w.text + " at " + std::to_string(w.xMin) + ".." + std::to_string(w.xMax));
    ++seen[w.text];
    if (w.text == "Izquierda") {
      EXPECT_NEAR(w.xMin, left, 1.0);
    } else if (w.text == "Centrado") {
      EXPECT_NEAR((w.xMin + w.xMax) / 2, center, 1.0);
    } else if (w.text == "Derecha") {
      EXPECT_NEAR(w.xMax, right, 1.0);
    }
  }
  // Exactly these words with these counts: no text is drawn twice or lost.
  EXPECT_EQ(seen, (std::map<std::string, int>{{"Izquierda", 1}, {"Centrado", 2}, {"Derecha", 2}}));
}

// The document information must carry the run's title and creator and the page size, 612 by 792
// points for Letter. pdffonts must name the template's DejaVuSans font and show no font with no in
// its embedded column; the search for " no  " relies on that column's spacing.
TEST_F(ReportPdf, DocumentInformationNamesOnlyWhatTheApplicationGives) {
  Template t = Template::parse(kEntriesTemplate);
  MemoryProvider data = entriesData(3);
  ReportEngine(functions_).exportPdf(t, data, entriesRun(), pdf("info.pdf"));
  const std::string info = pdfInfo(pdf("info.pdf"));
  EXPECT_NE(info.find("Reporte de entradas"), std::string::npos) << info;
  EXPECT_NE(info.find("Módulo de reportes de prueba"), std::string::npos) << info;
  EXPECT_NE(info.find("612 x 792 pts (letter)"), std::string::npos) << info;
  // Fonts are embedded subsets.
  const std::string fonts = test::commandOutput("pdffonts '" + pdf("info.pdf") + "'");
  EXPECT_NE(fonts.find("DejaVuSans"), std::string::npos) << fonts;
  EXPECT_EQ(fonts.find(" no  "), std::string::npos) << fonts;  // the "emb" column
}

// Replacing the page-of-pages text removes the TotalPages reference, so the template reports that
// it does not use the total. The file's page count must still match the stats, and the last page
// must show its own number.
TEST_F(ReportPdf, WithoutPageCountPagesAreDrawnAsTheyAreLaidOut) {
  std::string xml = kEntriesTemplate;
  xml.replace(xml.find("Página [Page] de [TotalPages]"), 29, "Hoja [Page]");
  Template t = Template::parse(xml);
  EXPECT_FALSE(t.usesTotalPages);
  MemoryProvider data = entriesData(90);
  ReportStats stats = ReportEngine(functions_).exportPdf(t, data, entriesRun(), pdf("hojas.pdf"));
  EXPECT_EQ(pdfPages(pdf("hojas.pdf")), stats.pages);
  EXPECT_NE(pdfText(pdf("hojas.pdf"), stats.pages).find("Hoja " + std::to_string(stats.pages)), std::string::npos);
}

// Taxes belong to a declaration, not to its lines: a group's detail prints
// once per group after its footer, linked by every pair of the link.
TEST_F(ReportPdf, GroupDetailPrintsOncePerGroupAfterItsFooterMatchingEveryLinkField) {
  // The link list pairs the detail field Pex with the master's Pex_Consecutivo and matches Numero
  // by the same name. An unqualified name such as [Partida] resolves against the master row. A-1
  // has two lines, but each of its taxes prints once, after the group's footer and before the next
  // group's header.
  Template t = Template::parse(R"(<report><dataset name="Command"/>
    <dataset name="Contribuciones" master="Command" link="Pex=Pex_Consecutivo, Numero"/>
    <group expression="Command.Numero">
      <groupHeader height="5"><text x="0" y="0" width="190" height="5">Pedimento [Command.Numero]</text></groupHeader>
      <groupFooter height="5"><text x="0" y="0" width="190" height="5">Fin de [Command.Numero]</text></groupFooter>
      <detailData dataset="Contribuciones" height="5">
        <text x="0" y="0" width="190" height="5">Impuesto [Contribuciones.Clave] [Contribuciones.Importe]</text>
      </detailData>
    </group>
    <masterData dataset="Command" height="5"><text x="0" y="0" width="190" height="5">Linea [Partida]</text></masterData>
  </report>)");
  // Two declarations share the consecutive number 1 (two plants).
  MemoryTable lines{{"Pex_Consecutivo", "Numero", "Partida"},
                    {{Value(1), Value("A-1"), Value("a1")},
                     {Value(1), Value("A-1"), Value("a2")},
                     {Value(1), Value("B-1"), Value("b1")},
                     {Value(2), Value("A-2"), Value("c1")}}};
  // The taxes table names its key Pex, so the first link pair must map across differently named
  // fields. Declarations A-1 and B-1 share Pex 1, so only the Numero pair keeps B-1's PRV out of
  // A-1.
  MemoryTable taxes{{"Pex", "Numero", "Clave", "Importe"},
                    {{Value(1), Value("A-1"), Value("DTA"), Value(408)},
                     {Value(1), Value("A-1"), Value("IGI"), Value(12)},
                     {Value(1), Value("B-1"), Value("PRV"), Value(290)}}};
  MemoryProvider data;
  data.add("Command", std::move(lines));
  data.add("Contribuciones", std::move(taxes));
  ReportEngine(functions_).exportPdf(t, data, {}, pdf("grupo.pdf"));
  const std::string text = pdfText(pdf("grupo.pdf"));
  for (const char* once : {"Impuesto DTA 408", "Impuesto IGI 12", "Impuesto PRV 290"})
    EXPECT_EQ(occurrences(text, once), 1) << once << "\n" << text;
  EXPECT_LT(text.find("Linea a2"), text.find("Fin de A-1"));
  EXPECT_LT(text.find("Fin de A-1"), text.find("Impuesto DTA"));
  EXPECT_LT(text.find("Impuesto IGI"), text.find("Pedimento B-1"));
  EXPECT_LT(text.find("Fin de B-1"), text.find("Impuesto PRV"));
  EXPECT_LT(text.find("Impuesto PRV"), text.find("Pedimento A-2"));
  // Three tax lines in all: none repeated for A-1's second line and none for A-2, which has no
  // taxes.
  EXPECT_EQ(occurrences(text, "Impuesto"), 3) << text;
}

// With no rows the report is one page: the headers, the page footer with Página 1 de 1, and the
// summary with Count() 0 and an empty Max, but no group footer since no group ever starts.
TEST_F(ReportPdf, EmptyDatasetStillGivesOnePageWithHeadersAndSummary) {
  Template t = Template::parse(kEntriesTemplate);
  MemoryProvider data = entriesData(0);
  ReportStats stats = ReportEngine(functions_).exportPdf(t, data, entriesRun(), pdf("vacio.pdf"));
  EXPECT_EQ(stats.pages, 1);
  const std::string text = pdfText(pdf("vacio.pdf"));
  EXPECT_NE(text.find("Total general (0 filas, máximo ):"), std::string::npos) << text;
  EXPECT_NE(text.find("Página 1 de 1"), std::string::npos);
  EXPECT_EQ(text.find("Total del grupo"), std::string::npos);
}

// A source that fails after some rows and records whether it was closed.
class FailingSource : public DataSource {
 public:
  // closed points at the provider's flag, which the test reads after the export has ended.
  explicit FailingSource(bool* closed) : closed_(closed) {}
  void open(const std::vector<ParameterDef>&) override {}
  const std::vector<std::string>& fieldNames() const override { return names_; }
  // Yields rows 1 to 200 and throws on the 201st call, so the failure comes after rows have been
  // laid out; the source never reports an end of data.
  bool next() override {
    if (++row_ > 200) throw ReportError("Se perdió la conexión con la base de datos.");
    return true;
  }
  // Every column of every row holds the current row number.
  Value value(std::size_t) const override { return Value(row_); }
  void close() override { *closed_ = true; }

 private:
  bool* closed_;
  std::vector<std::string> names_{"Numero"};
  int row_ = 0;
};

class FailingProvider : public DataProvider {
 public:
  // Each dataset gets a fresh source, and all of them share the one closed flag.
  std::unique_ptr<DataSource> dataSource(const DatasetDef&) override {
    return std::make_unique<FailingSource>(&closed);
  }
  bool closed = false;
};

// The thrown ReportError must reach the caller, the source must have been closed and the partly
// written PDF must be gone.
TEST_F(ReportPdf, FailureWhilePreparingRemovesTheFileAndClosesSources) {
  Template t = Template::parse(R"(<report><dataset name="Command"/>
    <masterData dataset="Command" height="5"><text x="0" y="0" width="50" height="5">[Numero]</text></masterData>
  </report>)");
  FailingProvider provider;
  EXPECT_THROW(ReportEngine(functions_).exportPdf(t, provider, {}, pdf("falla.pdf")), ReportError);
  EXPECT_TRUE(provider.closed);
  EXPECT_FALSE(std::filesystem::exists(pdf("falla.pdf")));
}

// Fault: nothing could stop a preparation once it had started; a template
// with huge texts kept its session busy for minutes. The application's
// progress hook now sees every band and page go by, and what it throws (a
// cancel, a time limit) ends the preparation like any failure.
TEST_F(ReportPdf, ProgressFollowsTheLayoutAndItsExceptionStopsIt) {
  Template t = Template::parse(kEntriesTemplate);
  MemoryProvider data = entriesData(300);
  ReportRun run = entriesRun();
  ReportStats last;
  long long calls = 0;
  // The hook checks that masterRows never goes back and throws once three pages are laid out. The
  // throw must reach the caller as the same std::runtime_error, and the file must be removed. The
  // last stats seen must show page 3 with some but not all of the 300 rows.
  run.progress = [&](const ReportStats& s) {
    ++calls;
    EXPECT_GE(s.masterRows, last.masterRows);
    last = s;
    if (s.pages >= 3) throw std::runtime_error("detenido");
  };
  EXPECT_THROW(ReportEngine(functions_).exportPdf(t, data, run, pdf("detenido.pdf")), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(pdf("detenido.pdf")));
  EXPECT_EQ(last.pages, 3);
  EXPECT_GT(last.masterRows, 0);
  EXPECT_LT(last.masterRows, 300);
  EXPECT_GT(calls, last.masterRows);  // at least once per master row

  // Without a stop the same hook lets the report finish.
  run.progress = [&](const ReportStats& s) { last = s; };
  ReportStats done = ReportEngine(functions_).exportPdf(t, data, run, pdf("completo.pdf"));
  // The hook's last view matches the final stats: all 300 rows.
  EXPECT_EQ(last.masterRows, 300);
  EXPECT_EQ(done.masterRows, 300);
}

// The unknown-field error must name the field upper-cased, NOEXISTE. A provider with no Command
// table, and an output path in a directory that does not exist, must also end in ReportError
// rather than another exception type.
TEST_F(ReportPdf, UnknownFieldsAndMissingDataEndWithSpanishErrors) {
  Template t = Template::parse(R"(<report><dataset name="Command"/>
    <masterData dataset="Command" height="5"><text x="0" y="0" width="50" height="5">[Command.NoExiste]</text></masterData>
  </report>)");
  MemoryProvider data;
  data.add("Command", MemoryTable{{"Numero"}, {{Value(1)}}});
  try {
    ReportEngine(functions_).exportPdf(t, data, {}, pdf("campo.pdf"));
    ADD_FAILURE() << "no error";
  } catch (const ReportError& e) {
    EXPECT_NE(std::string(e.what()).find("NOEXISTE"), std::string::npos) << e.what();
  }
  MemoryProvider none;
  EXPECT_THROW(ReportEngine(functions_).exportPdf(t, none, {}, pdf("nada.pdf")), ReportError);
  EXPECT_THROW(ReportEngine(functions_).exportPdf(t, data, {}, (dir_.path() / "no/hay/carpeta.pdf").string()),
               ReportError);
}

}  // namespace
}  // namespace orva::report

namespace orva::report {
namespace {

// Draws a 120 by 56 pixel image, white with a blue rectangle inset 4 pixels, and returns its PNG
// bytes for use as the run's logo. The stream callback appends each chunk to the string passed as
// closure. The drawing context is released before encoding, since writing the PNG needs only the
// surface.
std::string examplePng() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 120, 56);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.1, 0.3, 0.6);
  cairo_rectangle(cr, 4, 4, 112, 48);
  cairo_fill(cr);
  cairo_destroy(cr);
  std::string png;
  cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(s);
  return png;
}

// The example template of docs/REPORTS.md parses and prints; with
// ORVA_UPDATE_SCREENSHOTS=1 its first page becomes the picture in the docs.
TEST_F(ReportPdf, DocumentedExamplePrints) {
  // Reads the documentation file from the source tree and parses its first xml code block. 7 is
  // the length of the opening fence with its newline, and end is the next fence after it. FechaIni
  // and FechaFin are then set directly on the parsed template's parameters, so the printed period
  // is fixed.
  const std::string doc = orva::test::readFile(std::string(ORVA_SOURCE_DIR) + "/docs/REPORTS.md");
  const auto begin = doc.find("```xml\n");
  ASSERT_NE(begin, std::string::npos);
  const auto end = doc.find("```", begin + 7);
  Template t = Template::parse(doc.substr(begin + 7, end - begin - 7));
  t.dataset("Command")->parameter("FechaIni")->value = Value(DateTime{2026, 1, 1});
  t.dataset("Command")->parameter("FechaFin")->value = Value(DateTime{2026, 1, 31});

  // 120 rows: the pedimento number steps every 4 rows from 24-3010-4000100 and the payment date
  // moves one day every 8 rows. Quantities cycle through 1250.5 times 1 to 5. Every seventh row,
  // starting at index 3, gets the long description, and units alternate between PZA and KG.
  MemoryTable rows{
      {"NumeroPedimento", "Pim_FechaPago", "Pid_NoParte", "Pid_Descripcion", "Pid_CantidadUMC", "Med_Comercial"}, {}};
  for (int i = 0; i < 120; ++i) {
    std::string description = i % 7 == 3 ? "Resina de polipropileno en gránulos, para moldeo por inyección de "
                                           "piezas de tablero; incluye aditivo estabilizador térmico"
                                         : "Tornillo de acero inoxidable M4 × 12 mm";
    rows.rows.push_back({Value("24-3010-" + std::to_string(4000100 + i / 4)), Value(DateTime{2026, 1, 2 + i / 8}),
                         Value("NP-" + std::to_string(1000 + i)), Value(description), Value(1250.5 * (i % 5 + 1)),
                         Value(i % 2 ? "KG" : "PZA")});
  }
  MemoryProvider data;
  data.add("Command", std::move(rows));
  ReportRun run;
  run.reportName = "ReporteDePrueba";
  run.variables["Empresa"] = Value("Maquiladora del Norte, S.A. de C.V.");
  run.images["logo"] = examplePng();
  // A fixed run.now makes the printed time stamp predictable, so the impreso el check can match
  // it.
  run.now = DateTime{2026, 2, 3, 10, 30, 0};
  ReportStats stats = ReportEngine(functions_).exportPdf(t, data, run, pdf("ejemplo.pdf"));
  ASSERT_GE(stats.pages, 2);
  const std::string first = pdfText(pdf("ejemplo.pdf"), 1);
  EXPECT_NE(first.find("REPORTE DE ENTRADA DE MERCANCÍAS DE IMPORTACIÓN TEMPORAL"), std::string::npos) << first;
  EXPECT_NE(first.find("del 01/01/2026 al 31/01/2026"), std::string::npos) << first;
  EXPECT_NE(first.find("Página 1 de " + std::to_string(stats.pages)), std::string::npos) << first;
  EXPECT_NE(first.find("Total del pedimento 24-3010-4000100:"), std::string::npos) << first;
  EXPECT_NE(first.find("impreso el 03/02/2026"), std::string::npos) << first;
  // Only when the variable is exactly 1 is page 1 rendered at 70 dpi as a single PNG, named by the
  // given path inside the source tree's image folder.
  if (const char* update = std::getenv("ORVA_UPDATE_SCREENSHOTS"); update && std::string(update) == "1") {
    const std::string out = std::string(ORVA_SOURCE_DIR) + "/docs/images/report-sample";
    test::commandOutput("pdftoppm -png -r 70 -f 1 -l 1 -singlefile '" + pdf("ejemplo.pdf") + "' '" + out + "'");
  }
}

}  // namespace
}  // namespace orva::report
