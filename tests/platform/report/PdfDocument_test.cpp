// The report's PDF writer and its writer thread: the file's structure as a
// strict reader checks it (offsets, stream lengths, deflated streams), and
// failures on the writer thread. In the ThreadSanitizer build's list.
#include "platform/report/PdfDocument.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <limits>
#include <map>

#include "platform/report/PdfCanvas.h"
#include "platform/report/ReportError.h"
#include "platform/report/ReportTestSupport.h"
#include "support/TestSupport.h"

namespace orva::report {
namespace {

constexpr double kLetterWidth = 612, kLetterHeight = 792;

std::vector<FontDef> twoFonts() {
  FontDef regular;
  regular.id = "default";
  regular.size = 10;
  FontDef bold = regular;
  bold.id = "bold";
  bold.size = 7.5;
  bold.bold = true;
  return {regular, bold};
}

bool inflates(std::string_view packed) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  char out[1 << 14];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(out);
    z.avail_out = sizeof out;
    status = inflate(&z, Z_NO_FLUSH);
  }
  inflateEnd(&z);
  return status == Z_STREAM_END && z.avail_in == 0;
}

// The faults a reader that does not repair files would find: an entry of
// the cross-reference table that does not point at its object, a stream
// whose /Length is not its size, a deflated stream that does not inflate.
// poppler's tools rebuild a broken table silently, so they cannot tell.
std::vector<std::string> structureFaults(const std::string& pdf, int* objectsSeen) {
  std::vector<std::string> faults;
  const std::size_t start = pdf.rfind("startxref\n");
  if (start == std::string::npos) return {"no startxref"};
  const std::size_t xref = std::stoull(pdf.substr(start + 10));
  if (pdf.compare(xref, 7, "xref\n0 ") != 0) return {"startxref does not point at the table"};
  const std::size_t count = std::stoull(pdf.substr(xref + 7));
  std::size_t entry = pdf.find('\n', xref + 7) + 1 + 20;  // past the free entry 0
  *objectsSeen = 0;
  for (std::size_t object = 1; object < count; ++object, entry += 20) {
    const std::size_t offset = std::stoull(pdf.substr(entry, 10));
    const std::string head = std::to_string(object) + " 0 obj\n";
    if (pdf.compare(offset, head.size(), head) != 0) {
      faults.push_back("object " + std::to_string(object) + " is not at " + std::to_string(offset));
      continue;
    }
    ++*objectsSeen;
    const std::size_t endObject = pdf.find("endobj\n", offset);
    const std::size_t length = pdf.find("/Length ", offset);
    if (length == std::string::npos || length > endObject) continue;
    const std::size_t bytes = std::stoull(pdf.substr(length + 8));
    const std::size_t data = pdf.find(">>\nstream\n", length) + 10;
    if (pdf.compare(data + bytes, 11, "\nendstream\n") != 0) {
      faults.push_back("object " + std::to_string(object) + ": /Length is not the stream's size");
      continue;
    }
    const bool deflated = pdf.substr(offset, length - offset).find("/Filter/FlateDecode") != std::string::npos;
    if (deflated && !inflates(std::string_view(pdf).substr(data, bytes)))
      faults.push_back("object " + std::to_string(object) + " does not inflate");
  }
  return faults;
}

class PdfDocumentWriter : public testing::Test {
 protected:
  std::string path(const char* name) const { return (dir_.path() / name).string(); }
  // Draws up to `pages` pages of 50 rows, two fonts, each page a little
  // different; returns the pages drawn before a failure, or `pages`.
  static int drawPages(PdfCanvas& canvas, int pages) {
    TextStyle bold;
    bold.font = 1;
    for (int page = 0; page < pages; ++page) {
      try {
        if (page) canvas.newPage();
      } catch (const ReportError&) {
        return page;
      }
      for (int row = 0; row < 50; ++row) {
        const double y = 20 + row * 14;
        canvas.text(20, y, 200, 14, "Fila " + std::to_string(page * 50 + row) + " año ñ Á", TextStyle{});
        canvas.text(230, y, 120, 14, "AV To WA ffl " + std::to_string(row * 1.25), bold);
        canvas.line(20, y + 13, 560, y + 13, 0.5, Color{0.2, 0.2, 0.2});
      }
    }
    return pages;
  }
  bool folderEmpty() const { return std::filesystem::is_empty(dir_.path()); }
  orva::test::TempDir dir_;
};

// Objects are written by the writer thread while the next pages are drawn;
// the offsets it notes must still be those of the objects in the file.
TEST_F(PdfDocumentWriter, EveryObjectIsWhereTheTableSaysAndEveryStreamIsWhole) {
  const std::string file = path("estructura.pdf");
  constexpr int kPages = 120;
  {
    PdfCanvas canvas(file, kLetterWidth, kLetterHeight, twoFonts(), PdfInfo{"Estructura", "", "", "", ""});
    ASSERT_EQ(drawPages(canvas, kPages), kPages);
    canvas.finish();
  }
  const std::string pdf = orva::test::readFile(file);
  int objects = 0;
  const std::vector<std::string> faults = structureFaults(pdf, &objects);
  EXPECT_TRUE(faults.empty()) << faults.front() << " (and " << faults.size() - 1 << " more)";
  // Two objects per page and the fonts, resources, tree, catalog and
  // information.
  EXPECT_GT(objects, 2 * kPages + 4);
  const std::string info = test::pdfInfo(file);
  EXPECT_NE(info.find("Pages:           120"), std::string::npos) << info;
  EXPECT_EQ(info.find("Error"), std::string::npos) << info;
}

// A full disk met by the writer thread, a few pages in, reaches the drawing
// thread as the same error as before at its next page, not only at the end
// of a long report, and leaves no file.
TEST_F(PdfDocumentWriter, FailureOnTheWriterThreadStopsTheDrawingSoonAndLeavesNoFile) {
  const std::string file = path("lleno.pdf");
  for (std::uint64_t afterBytes : {std::uint64_t{0}, std::uint64_t{3000}, std::uint64_t{40000}}) {
    SCOPED_TRACE(afterBytes);
    PdfCanvas canvas(file, kLetterWidth, kLetterHeight, twoFonts(), PdfInfo{}, base::WriteFault{afterBytes, ENOSPC});
    // The file's 64 KiB buffer holds about 50 of these pages: the write
    // fails once it fills, and the error must come a few pages later.
    const int drawn = drawPages(canvas, 400);
    EXPECT_LT(drawn, 80);
    try {
      canvas.finish();
      ADD_FAILURE() << "finish() after a failed write succeeded";
    } catch (const ReportError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("No se pudo escribir el archivo PDF del reporte.", 0), 0u) << e.what();
    }
    EXPECT_TRUE(folderEmpty());
  }
}

// A report given up half way (cancelled, or an error of its data) destroys
// the canvas with pages still queued, a failure possibly pending on the
// writer thread: the thread is stopped and joined, and no file is left.
TEST_F(PdfDocumentWriter, CanvasGivenUpHalfWayStopsTheWriterAndLeavesNoFile) {
  const std::optional<base::WriteFault> faults[] = {std::nullopt, base::WriteFault{20000, ENOSPC}};
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault ? "fault pending" : "no fault");
    {
      PdfCanvas canvas(path("a-medias.pdf"), kLetterWidth, kLetterHeight, twoFonts(), PdfInfo{}, fault);
      drawPages(canvas, 30);
    }
    EXPECT_TRUE(folderEmpty());
  }
}

// A text run drawn again is copied from the array written the first time:
// the copy must be that of the same text in the same font and size,
// wherever it is drawn. Each word must measure as it does in a document
// that draws it once.
TEST_F(PdfDocumentWriter, TextDrawnAgainMeasuresAsWhenDrawnOnce) {
  std::vector<FontDef> fonts = twoFonts();
  FontDef larger = fonts[0];
  larger.size = 14;
  fonts.push_back(larger);  // the first font's face at another size
  const std::vector<std::string> texts = {"1,234.50", "9,876.50", "Ñandú", "AVATAR", "WAVE", "Tofu"};
  const auto rowY = [&](std::size_t font, std::size_t text) {
    return 30.0 + 30.0 * double(font * texts.size() + text);
  };
  const auto draw = [&](PdfCanvas& canvas, std::size_t font, std::size_t text, double x) {
    TextStyle style;
    style.font = font;
    canvas.text(x, rowY(font, text), 130, 24, texts[text], style);
  };
  const auto widthsByRow = [&](const std::string& file) {
    std::map<int, std::vector<double>> widths;
    for (const test::PdfWord& w : test::pdfWords(file)) widths[int((w.yMin - 20) / 30)].push_back(w.xMax - w.xMin);
    return widths;
  };

  // Once per font in a document of its own: nothing to copy from.
  std::map<int, double> once;
  for (std::size_t font = 0; font < fonts.size(); ++font) {
    const std::string file = path(("una-vez-" + std::to_string(font) + ".pdf").c_str());
    PdfCanvas canvas(file, kLetterWidth, kLetterHeight, fonts, PdfInfo{});
    for (std::size_t text = 0; text < texts.size(); ++text) draw(canvas, font, text, 30);
    canvas.finish();
    for (const auto& [row, widths] : widthsByRow(file)) once[row] = widths.at(0);
  }
  ASSERT_EQ(once.size(), fonts.size() * texts.size());

  // Every text in every font four times a page, at places that differ by
  // fractions of a point, over three pages.
  const std::string file = path("repetido.pdf");
  {
    PdfCanvas canvas(file, kLetterWidth, kLetterHeight, fonts, PdfInfo{});
    for (int page = 0; page < 3; ++page) {
      if (page) canvas.newPage();
      for (int copy = 0; copy < 4; ++copy)
        for (std::size_t font = 0; font < fonts.size(); ++font)
          for (std::size_t text = 0; text < texts.size(); ++text) draw(canvas, font, text, 30 + copy * 140.37);
    }
    canvas.finish();
  }
  const std::string shown = test::pdfText(file);
  for (const std::string& text : texts) EXPECT_EQ(test::occurrences(shown, text), 3 * 4 * int(fonts.size())) << text;
  for (const auto& [row, widths] : widthsByRow(file)) {
    SCOPED_TRACE(texts.at(std::size_t(row) % texts.size()) + ", font " + std::to_string(row / int(texts.size())));
    ASSERT_EQ(widths.size(), 12u);
    for (double w : widths) EXPECT_NEAR(w, once.at(row), 0.01);
  }
}

TEST(PdfNumber, IntegersAndThousandthsInDecimal) {
  const struct {
    long long value;
    const char* integer;
    const char* thousandths;
  } cases[] = {
      {0, "0", "0"},
      {7, "7", "0.007"},
      {-9, "-9", "-0.009"},
      {10, "10", "0.01"},
      {99, "99", "0.099"},
      {100, "100", "0.1"},
      {-1005, "-1005", "-1.005"},
      {1000, "1000", "1"},
      {123456789, "123456789", "123456.789"},
      {-20500, "-20500", "-20.5"},
      {LLONG_MAX, "9223372036854775807", "9223372036854775.807"},
      {LLONG_MIN, "-9223372036854775808", "-9223372036854775.808"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::string integer = "[", thousandths = "[";
    appendPdfInt(integer, c.value);
    appendPdfMilli(thousandths, c.value);
    EXPECT_EQ(integer, std::string("[") + c.integer);
    EXPECT_EQ(thousandths, std::string("[") + c.thousandths);
  }
}

// A coordinate that is not a number or out of range writes 0: converting
// it to an integer would be undefined.
TEST(PdfNumber, ValuesOutOfRangeWriteZero) {
  for (double v : {std::nan(""), 1e300, -1e300, std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(v);
    std::string out;
    appendPdfNumber(out, v);
    EXPECT_EQ(out, "0");
  }
}

}  // namespace
}  // namespace orva::report
