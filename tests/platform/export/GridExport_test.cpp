// Grid exports (workbook and CSV) and the single-file report export, written
// from a query on the embedded engine and read back from the files.
#include "platform/export/GridExport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "platform/export/CsvWriter.h"
#include "platform/export/PartFileWriter.h"
#include "platform/export/Utf16Writer.h"
#include "tests/platform/db/DbFixture.h"

namespace orva::exports {
namespace {

// The embedded engine keeps 15 significant digits of a decimal column's
// fractional values but every digit of an integer one: the 19-digit quantity
// of part A-001 shows that no digit is lost past what a double holds.
const char* kParts = R"(
CREATE TABLE Parte (Par_Consecutivo INTEGER, Par_NoParte VARCHAR(50), Par_DescripcionEsp VARCHAR(300),
                    Cantidad DECIMAL(28,8), Factor FLOAT, Fecha DATETIME, Activo BIT, Grande BIGINT);
INSERT INTO Parte VALUES (1, 'A-001', 'Tornillo, acero', 1234567890123456789, 0.1,
                          '2024-03-05 00:00:00', 1, 1234567890123456789);
INSERT INTO Parte VALUES (2, 'B-"02"', 'Línea 1' || char(13) || char(10) || 'ñandú ¿?', '0.50000000', NULL,
                          '1999-12-31 13:45:10', 0, 42);
INSERT INTO Parte VALUES (3, 'C-003', NULL, '-1234567.12345678', 2.5, NULL, NULL, NULL);
)";

const char* kSelect =
    "SELECT Par_Consecutivo, Par_NoParte, Par_DescripcionEsp, Cantidad, Factor, Fecha, Activo, Grande "
    "FROM Parte ORDER BY Par_Consecutivo";

std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a command and returns its standard output.
std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// UTF-16 code units as little-endian bytes: the expected file content, built
// from the compiler's own UTF-16 literals.
std::string le(std::u16string_view text) {
  std::string out;
  for (char16_t u : text) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.create("ORVAP_main", kParts);
    conn_ = folder_.connect();
    query_ = std::make_unique<db::Query>(conn_.get());
    query_->open(kSelect);
  }
  std::filesystem::path file(const std::string& name) const { return folder_.path() / name; }

  const std::vector<ExportColumn> columns_{
      {"Par_NoParte", "No. Parte", DisplayFormat::Plain},
      {"Par_DescripcionEsp", "Descripción Esp.", DisplayFormat::Plain},
      {"Cantidad", "Cantidad", DisplayFormat::Number},
      {"Factor", "Factor", DisplayFormat::Number},
      {"Fecha", "Fecha", DisplayFormat::Date},
      {"Activo", "Activo", DisplayFormat::Plain},
      {"Grande", "Grande", DisplayFormat::Number},
  };
  db::test::DbFolder folder_;
  std::unique_ptr<db::Connection> conn_;
  std::unique_ptr<db::Query> query_;
};

TEST_F(ExportTest, CsvHasBomTitleHeaderAndEscapedRows) {
  auto path = file("CatProductos.csv");
  EXPECT_EQ(exportCsv(*query_, columns_, "Catálogo de Productos, Contribuyente: ACME", path), 3);
  EXPECT_EQ(readBytes(path),
            "\xEF\xBB\xBF"
            "\"Catálogo de Productos, Contribuyente: ACME\"\r\n"
            "No. Parte,Descripción Esp.,Cantidad,Factor,Fecha,Activo,Grande\r\n"
            "A-001,\"Tornillo, acero\",1234567890123456789,0.1,05/03/2024,True,1234567890123456789\r\n"
            "\"B-\"\"02\"\"\",\"Línea 1\r\nñandú ¿?\",0.5,,31/12/1999,False,42\r\n"
            "C-003,,-1234567.12345678,2.5,,,\r\n");
}

TEST_F(ExportTest, CsvFieldEscaping) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"carriage\rreturn", "\"carriage\rreturn\""},
      {"'single'; semi", "'single'; semi"},
  };
  for (const auto& c : cases) EXPECT_EQ(CsvWriter::escapeField(c.in), c.out) << c.in;
}

TEST_F(ExportTest, RowsFollowTheQueryOrderAndTheCurrentRowIsKept) {
  query_->setIndexFieldNames("Par_NoParte:D");
  query_->setRecNo(2);
  std::vector<std::int64_t> progress;
  ExportOptions options;
  options.progressEvery = 2;
  options.onProgress = [&](std::int64_t rows) { progress.push_back(rows); };
  auto path = file("orden.csv");
  exportCsv(*query_, {{"Par_NoParte", "No. Parte", DisplayFormat::Plain}}, "T", path, options);
  EXPECT_EQ(readBytes(path), "\xEF\xBB\xBFT\r\nNo. Parte\r\nC-003\r\n\"B-\"\"02\"\"\"\r\nA-001\r\n");
  EXPECT_EQ(progress, (std::vector<std::int64_t>{2}));
  EXPECT_EQ(query_->recNo(), 2);
  EXPECT_EQ(query_->fieldByName("Par_NoParte").asString(), "B-\"02\"");
}

TEST_F(ExportTest, FailuresAreReported) {
  EXPECT_THROW(exportCsv(*query_, {{"NoExiste", "X", DisplayFormat::Plain}}, "T", file("x.csv")), ExportError);
  EXPECT_THROW(exportXlsx(*query_, columns_, "T", folder_.path() / "no-such-folder" / "x.xlsx"), ExportError);
  EXPECT_THROW(exportReportFile(*query_, "T", {}, folder_.path() / "no-such-folder" / "x.CSV"), ExportError);
  query_->close();
  EXPECT_THROW(exportCsv(*query_, columns_, "T", file("y.csv")), ExportError);
  EXPECT_FALSE(std::filesystem::exists(file("y.csv")));
}

// Regression: an export that failed after creating its file left it behind
// (an empty or partial workbook that looked like a result). Every kind of
// export is stopped after its first row by the progress callback.
TEST_F(ExportTest, FailedExportRemovesItsFile) {
  ExportOptions stopAfterFirstRow;
  stopAfterFirstRow.progressEvery = 1;
  stopAfterFirstRow.onProgress = [](std::int64_t) { throw ExportError("disco lleno"); };
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> run;
  } cases[] = {
      {"a.xlsx", [&](const auto& p) { exportXlsx(*query_, columns_, "T", p, stopAfterFirstRow); }},
      {"a.csv", [&](const auto& p) { exportCsv(*query_, columns_, "T", p, stopAfterFirstRow); }},
      {"a.CSV", [&](const auto& p) { exportReportFile(*query_, "T", {}, p, stopAfterFirstRow); }},
      {"b.CSV",
       [&](const auto& p) {
         exportReportFields(*query_, "T", {{"Par_NoParte", "P"}}, p, stopAfterFirstRow);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(c.run(file(c.name)), ExportError);
    EXPECT_FALSE(std::filesystem::exists(file(c.name)));
  }
  // What the export could not create is not its to remove (an empty folder
  // of that name would go with a plain remove).
  const auto folder = file("carpeta.xlsx");
  std::filesystem::create_directory(folder);
  EXPECT_THROW(exportCsv(*query_, columns_, "T", folder), ExportError);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Regression: a full disk during an export left a file cut mid-row under its
// own name (20 MB of a larger export, or 4 KB) that was then handed out as
// the result. Every export meets a write failure after 100 bytes: it fails,
// the folder holds no new file (neither the cut one nor a temporary one) and
// a file of that name from before stays as it was.
TEST_F(ExportTest, WriteFailureLeavesNoFileAndKeepsTheOldOne) {
  ExportOptions fullDisk;
  fullDisk.writeFault = base::WriteFault{100, ENOSPC};
  // A hundred rows, so that every kind passes 100 bytes.
  query_->close();
  query_->open(
      "WITH n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) SELECT i AS "
      "Par_Consecutivo, 'P-' || i AS Par_NoParte, 'Descripción ' || i AS Par_DescripcionEsp, 1.5 AS "
      "Cantidad, 0.25 AS Factor, '2024-03-05 00:00:00' AS Fecha, 1 AS Activo, i AS Grande FROM n");
  const auto out = file("salida");
  std::filesystem::create_directory(out);
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> run;
  } cases[] = {
      {"a.xlsx", [&](const auto& p) { exportXlsx(*query_, columns_, "T", p, fullDisk); }},
      {"a.csv", [&](const auto& p) { exportCsv(*query_, columns_, "T", p, fullDisk); }},
      {"a.CSV", [&](const auto& p) { exportReportFile(*query_, "T", {}, p, fullDisk); }},
      {"b.CSV",
       [&](const auto& p) {
         exportReportFields(*query_, "T", {{"Par_NoParte", "P"}}, p, fullDisk);
       }},
      {"R.CSV",
       [&](const auto& p) {
         // Parts of 10 rows: the first part's write fails, and none of the
         // ten remains.
         PartFileWriter parts(p.parent_path(), "R", {"T", "P"}, 10, fullDisk.writeFault);
         for (query_->first(); !query_->eof(); query_->next()) {
           parts.field(query_->fieldByName("Par_NoParte").asString());
           parts.endRow(query_->fieldByName("Par_Consecutivo").asString());
         }
         parts.commit();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(out / c.name) << "anterior";
    EXPECT_THROW(c.run(out / c.name), ExportError);
    EXPECT_EQ(namesIn(out), std::vector<std::string>{c.name});
    EXPECT_EQ(readBytes(out / c.name), "anterior");
    std::filesystem::remove(out / c.name);
  }
}

// A disk that fills up while an export is well under way: thousands of rows
// have been counted as written and the first 64 KB are on the disk when the
// next write fails. The export must not end as if done: it fails, after
// reporting rows, with a message in Spanish that names the file and the full
// disk (the system's own text was English), and the cut file is gone (neither
// the final name nor the temporary one remains).
TEST_F(ExportTest, DiskFullAfterRowsWereWrittenFailsAndRemovesTheCutFile) {
  query_->close();
  query_->open(
      "WITH n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) SELECT i AS "
      "Par_Consecutivo, 'P-' || i AS Par_NoParte, 'Descripción de la parte ' || i AS Par_DescripcionEsp, "
      "1.5 AS Cantidad, 0.25 AS Factor, '2024-03-05 00:00:00' AS Fecha, 1 AS Activo, i AS Grande FROM n");
  std::int64_t reported = 0;
  ExportOptions options;
  options.progressEvery = 500;
  options.onProgress = [&](std::int64_t rows) { reported = rows; };
  options.writeFault = base::WriteFault{100'000, ENOSPC};  // past the first 64 KB written out
  const auto out = file("llena");
  std::filesystem::create_directory(out);
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> run;
  } cases[] = {
      {"a.xlsx", [&](const auto& p) { exportXlsx(*query_, columns_, "T", p, options); }},
      {"a.csv", [&](const auto& p) { exportCsv(*query_, columns_, "T", p, options); }},
      {"a.CSV", [&](const auto& p) { exportReportFile(*query_, "T", {}, p, options); }},
      {"b.CSV",
       [&](const auto& p) {
         exportReportFields(*query_, "T", {{"Par_NoParte", "P"}, {"Par_DescripcionEsp", "D"}}, p, options);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reported = 0;
    try {
      c.run(out / c.name);
      ADD_FAILURE() << "the export ended as if done";
    } catch (const ExportError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("No fue posible", 0), 0u) << message;
      EXPECT_NE(message.find(c.name), std::string::npos) << message;
      EXPECT_NE(message.find("no queda espacio en el disco"), std::string::npos) << message;
    }
    EXPECT_GE(reported, 500) << "the failure came before any row was written";
    EXPECT_TRUE(namesIn(out).empty());
  }
}

// Part files: each part opens with the head lines; fields are quoted as the
// CSV export quotes them; nothing is under a part's name before commit().
TEST_F(ExportTest, PartFilesSplitQuoteAndAppearOnlyWhenCommitted) {
  const auto out = file("partes");
  std::filesystem::create_directory(out);
  {
    PartFileWriter parts(out, "R", {"Reporte, de prueba", "A,B,Consecutivo"}, 2);
    const char* rows[][2] = {{"plain", "a,b"}, {"5\" tubo", "a\nb"}, {"", "x"}};
    int key = 0;
    for (const auto& r : rows) {
      parts.field(r[0]);
      parts.field(r[1]);
      parts.endRow(std::to_string(++key));
    }
    EXPECT_FALSE(std::filesystem::exists(out / "R.CSV"));
    EXPECT_FALSE(std::filesystem::exists(out / "R_Parte2.CSV"));
    parts.commit();
    ASSERT_EQ(parts.parts().size(), 2u);
    EXPECT_EQ(parts.parts()[0].rows, 2);
    EXPECT_EQ(parts.parts()[1].rows, 1);
  }
  const std::string head = "\xEF\xBB\xBFReporte, de prueba\r\nA,B,Consecutivo\r\n";
  EXPECT_EQ(readBytes(out / "R.CSV"), head + "plain,\"a,b\",1\r\n\"5\"\" tubo\",\"a\nb\",2\r\n");
  EXPECT_EQ(readBytes(out / "R_Parte2.CSV"), head + ",x,3\r\n");
  EXPECT_EQ(namesIn(out), (std::vector<std::string>{"R.CSV", "R_Parte2.CSV"}));

  // A second part that cannot be written takes the first, already renamed,
  // with it: no part is a result without the others.
  std::filesystem::remove_all(out);
  std::filesystem::create_directory(out);
  {
    PartFileWriter parts(out, "L", {"T"}, 1, base::WriteFault{50, ENOSPC});
    parts.endRow("1");
    parts.endRow(std::string(100, '9'));
    EXPECT_THROW(parts.commit(), ExportError);
  }
  EXPECT_TRUE(namesIn(out).empty());

  // A writer dropped before commit() (the statement under it failed) leaves
  // nothing.
  std::filesystem::remove_all(out);
  std::filesystem::create_directory(out);
  {
    PartFileWriter parts(out, "S", {"T"}, 1);
    for (int i = 0; i < 3; ++i) parts.endRow(std::to_string(i));
  }
  EXPECT_TRUE(namesIn(out).empty());
}

// The report export writes every field's plain value without quoting: a comma
// inside a value shifts the fields after it on that line.
TEST_F(ExportTest, ReportFileIsUtf16LeWithPlainValues) {
  auto path = file("OrvaAnexo24ProductosACME20240305_101500.CSV");
  std::vector<FieldLabel> labels{
      {"par_noparte", "NoParte"}, {"Par_DescripcionEsp", "DescripcionEsp"}, {"Par_Consecutivo", "Par_Consecutivo"}};
  EXPECT_EQ(exportReportFile(*query_, "Catálogo de Productos, Contribuyente: ACME", labels, path), 3);
  std::u16string expected =
      u"Catálogo de Productos, Contribuyente: ACME\r\n"
      u"Par_Consecutivo,NoParte,DescripcionEsp,Cantidad,Factor,Fecha,Activo,Grande\r\n"
      u"1,A-001,Tornillo, acero,1234567890123456789,0.1,2024-03-05 00:00:00,True,1234567890123456789\r\n"
      u"2,B-\"02\",Línea 1\r\nñandú ¿?,0.5,,1999-12-31 13:45:10,False,42\r\n"
      u"3,C-003,,-1234567.12345678,2.5,,,\r\n";
  std::string bytes = readBytes(path);
  EXPECT_EQ(bytes, le(expected));
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), std::string("C\0", 2));  // no byte order mark
}

TEST_F(ExportTest, Utf16ConversionOfUnusualText) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"\u00bf\u00d1", u"\u00bf\u00d1"},
      {"\u20ac", u"\u20ac"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},      // surrogate pair
      {"a\xFFz", u"a\uFFFDz"},                  // stray byte
      {"\xC3", u"\uFFFD"},                      // cut sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16Writer::toUtf16Le(c.utf8), le(c.utf16)) << c.utf8;
}

// The cell <c r="ref" ...>...</c> of a worksheet, or "" when absent.
std::string cell(const std::string& sheet, const std::string& ref) {
  std::size_t start = sheet.find("<c r=\"" + ref + "\"");
  if (start == std::string::npos) return "";
  std::size_t close = sheet.find('>', start);
  if (sheet[close - 1] == '/') return sheet.substr(start, close + 1 - start);
  return sheet.substr(start, sheet.find("</c>", start) + 4 - start);
}

// Worksheet text as Excel reads it: XML entities and the "_xHHHH_" escapes
// of control characters decoded.
std::string unescape(const std::string& xml) {
  std::string out;
  for (std::size_t i = 0; i < xml.size();) {
    if (xml.compare(i, 2, "_x") == 0 && i + 7 <= xml.size() && xml[i + 6] == '_') {
      out += static_cast<char>(std::stoi(xml.substr(i + 2, 4), nullptr, 16));
      i += 7;
      continue;
    }
    bool replaced = false;
    for (auto [entity, ch] : {std::pair{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}}) {
      std::string_view e(entity);
      if (xml.compare(i, e.size(), e) == 0) {
        out += ch;
        i += e.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += xml[i++];
  }
  return out;
}

// Text of an inline or shared string cell.
std::string cellText(const std::string& cellXml, const std::vector<std::string>& shared) {
  std::smatch m;
  bool sharedString = cellXml.find("t=\"s\"") != std::string::npos;
  if (!sharedString && std::regex_search(cellXml, m, std::regex("<t[^>]*>([\\s\\S]*)</t>"))) return unescape(m[1]);
  if (sharedString && std::regex_search(cellXml, m, std::regex("<v>(\\d+)</v>")))
    return unescape(shared.at(std::stoul(m[1])));
  return "";
}

std::string cellValue(const std::string& cellXml) {
  std::smatch m;
  return std::regex_search(cellXml, m, std::regex("<v>([^<]*)</v>")) ? std::string(m[1]) : "";
}

int cellStyle(const std::string& cellXml) {
  std::smatch m;
  return std::regex_search(cellXml, m, std::regex(" s=\"(\\d+)\"")) ? std::stoi(m[1]) : 0;
}

// The n-th match of `element` (an opening tag name) inside the first
// <container>...</container> of `xml`.
std::string nth(const std::string& xml, const std::string& container, const std::string& element, int n) {
  std::size_t from = xml.find("<" + container);
  std::size_t end = xml.find("</" + container + ">", from);
  for (int i = 0; from != std::string::npos; ++i) {
    from = xml.find("<" + element, from + 1);
    if (from == std::string::npos || from > end) return "";
    std::size_t stop = xml.find("<" + element, from + 1);
    if (i == n) return xml.substr(from, std::min(stop, end) - from);
  }
  return "";
}

struct Workbook {
  std::string sheet;
  std::vector<std::string> shared;
  std::string styles;

  bool bold(int style) const {
    std::smatch m;
    std::string xf = nth(styles, "cellXfs", "xf", style);
    if (!std::regex_search(xf, m, std::regex("fontId=\"(\\d+)\""))) return false;
    return nth(styles, "fonts", "font", std::stoi(m[1])).find("<b/>") != std::string::npos;
  }
  std::string numberFormat(int style) const {
    std::smatch m;
    std::string xf = nth(styles, "cellXfs", "xf", style);
    if (!std::regex_search(xf, m, std::regex("numFmtId=\"(\\d+)\""))) return "";
    std::regex fmt("<numFmt numFmtId=\"" + std::string(m[1]) + "\" formatCode=\"([^\"]*)\"");
    return std::regex_search(styles, m, fmt) ? std::string(m[1]) : "builtin " + std::string(m[1]);
  }
};

Workbook readWorkbook(const std::filesystem::path& path) {
  Workbook w;
  std::string quoted = "'" + path.string() + "'";
  w.sheet = commandOutput("unzip -p " + quoted + " xl/worksheets/sheet1.xml");
  w.styles = commandOutput("unzip -p " + quoted + " xl/styles.xml");
  std::string shared = commandOutput("unzip -p " + quoted + " xl/sharedStrings.xml 2>/dev/null");
  std::regex si("<si><t[^>]*>([\\s\\S]*?)</t></si>");
  for (auto it = std::sregex_iterator(shared.begin(), shared.end(), si); it != std::sregex_iterator(); ++it)
    w.shared.push_back((*it)[1]);
  return w;
}

TEST_F(ExportTest, WorkbookHasTitleBoldHeaderAndTypedCells) {
  auto path = file("CatProductos.xlsx");
  EXPECT_EQ(exportXlsx(*query_, columns_, "Catálogo de Productos, Contribuyente: ACME", path), 3);
  Workbook w = readWorkbook(path);
  ASSERT_NE(w.sheet.find("<sheetData>"), std::string::npos) << "unzip could not read the workbook";

  EXPECT_EQ(cellText(cell(w.sheet, "A1"), w.shared), "Catálogo de Productos, Contribuyente: ACME");
  const char* headers[] = {"No. Parte", "Descripción Esp.", "Cantidad", "Factor", "Fecha", "Activo", "Grande"};
  for (int c = 0; c < 7; ++c) {
    std::string ref = std::string(1, static_cast<char>('A' + c)) + "2";
    EXPECT_EQ(cellText(cell(w.sheet, ref), w.shared), headers[c]) << ref;
    EXPECT_TRUE(w.bold(cellStyle(cell(w.sheet, ref)))) << ref;
  }
  EXPECT_FALSE(w.bold(cellStyle(cell(w.sheet, "A3"))));

  // Row 3: text with a comma, a 19-digit decimal kept as text, a double, a
  // date, a boolean and a 19-digit integer kept as text.
  EXPECT_EQ(cellText(cell(w.sheet, "B3"), w.shared), "Tornillo, acero");
  EXPECT_EQ(cellText(cell(w.sheet, "A4"), w.shared), "B-\"02\"");
  EXPECT_EQ(cellText(cell(w.sheet, "C3"), w.shared), "1234567890123456789");
  EXPECT_EQ(std::stod(cellValue(cell(w.sheet, "D3"))), 0.1);
  std::string date = cell(w.sheet, "E3");
  EXPECT_EQ(cellValue(date), "45356");  // 5 March 2024 as an Excel serial day
  EXPECT_EQ(w.numberFormat(cellStyle(date)), "dd/mm/yyyy");
  EXPECT_NE(cell(w.sheet, "F3").find("t=\"b\""), std::string::npos);
  EXPECT_EQ(cellValue(cell(w.sheet, "F3")), "1");
  EXPECT_EQ(cellText(cell(w.sheet, "G3"), w.shared), "1234567890123456789");

  // Row 4: accents and a line break intact, an exact decimal as a number, the
  // date keeps its time of day, a small integer as a number.
  EXPECT_EQ(cellText(cell(w.sheet, "B4"), w.shared), "Línea 1\r\nñandú ¿?");
  EXPECT_EQ(cellValue(cell(w.sheet, "C4")), "0.5");
  EXPECT_EQ(cell(w.sheet, "D4"), "");  // NULL: no cell
  EXPECT_NEAR(std::stod(cellValue(cell(w.sheet, "E4"))), 36525 + (13 * 3600 + 45 * 60 + 10) / 86400.0, 1e-9);
  EXPECT_EQ(cellValue(cell(w.sheet, "G4")), "42");

  // 15 significant digits still fit a number cell exactly.
  EXPECT_EQ(cellValue(cell(w.sheet, "C5")), "-1234567.12345678");
  EXPECT_EQ(cell(w.sheet, "A6"), "");
}

TEST(ExportFormats, DisplayAndPlainText) {
  using db::Decimal;
  using db::Value;
  struct Case {
    Value value;
    DisplayFormat format;
    const char* display;
    const char* plain;
  } cases[] = {
      {Value(*Decimal::parse("1234567890123456789.12345678")), DisplayFormat::Number, "1234567890123456789.12345678",
       "1234567890123456789.12345678"},
      {Value(*Decimal::parse("10.50000000")), DisplayFormat::Number, "10.5", "10.5"},
      {Value(*Decimal::parse("-0.00000001")), DisplayFormat::Number, "-0.00000001", "-0.00000001"},
      {Value(*Decimal::parse("300.0000")), DisplayFormat::Plain, "300", "300"},
      {Value(1.0 / 3.0), DisplayFormat::Number, "0.33333333", "0.333333333333333"},
      // Binary remainders of sums and products never show: 15 digits at most.
      {Value(0.1 * 2 * 3), DisplayFormat::Number, "0.6", "0.6"},
      {Value(282765.75999999995), DisplayFormat::Plain, "282765.76", "282765.76"},
      {Value(123456789.123456789), DisplayFormat::Number, "123456789.123457", "123456789.123457"},
      {Value(-0.0), DisplayFormat::Number, "0", "0"},
      {Value(1e20), DisplayFormat::Plain, "1e+20", "1e+20"},
      {Value(364.306), DisplayFormat::Plain, "364.306", "364.306"},
      {Value(std::int64_t{-9007199254740993}), DisplayFormat::Number, "-9007199254740993", "-9007199254740993"},
      {Value(db::DateTime{2024, 2, 29, 0, 0, 0, 0}), DisplayFormat::Date, "29/02/2024", "2024-02-29 00:00:00"},
      {Value(db::DateTime{2024, 2, 29, 8, 5, 9, 120}), DisplayFormat::Plain, "29/02/2024", "2024-02-29 08:05:09.120"},
      {Value(true), DisplayFormat::Plain, "True", "True"},
      {Value(), DisplayFormat::Number, "", ""},
      {Value("Ñandú, \"x\""), DisplayFormat::Plain, "Ñandú, \"x\"", "Ñandú, \"x\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(displayText(c.value, c.format), c.display) << c.value.toString();
    EXPECT_EQ(plainText(c.value), c.plain) << c.value.toString();
  }
  EXPECT_EQ(displayFormatFromText("DD/MM/YYYY"), DisplayFormat::Date);
  EXPECT_EQ(displayFormatFromText("########0.########"), DisplayFormat::Number);
  EXPECT_EQ(displayFormatFromText(""), DisplayFormat::Plain);
  EXPECT_EQ(displayFormatFromText("HH:MI:SS AM"), DisplayFormat::Plain);
}

}  // namespace
}  // namespace orva::exports
