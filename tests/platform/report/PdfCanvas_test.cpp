#include "platform/report/PdfCanvas.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>

#include "platform/report/PdfDocument.h"
#include "platform/report/ReportError.h"
#include "platform/report/ReportTestSupport.h"
#include "support/TestSupport.h"

namespace orva::report {
namespace {

using test::commandOutput;
using test::occurrences;
using test::pdfInfo;
using test::pdfText;

constexpr double kLetterWidth = 612, kLetterHeight = 792;

std::vector<FontDef> twoFonts() {
  FontDef regular;
  regular.id = "default";
  regular.size = 10;
  FontDef bold = regular;
  bold.id = "bold";
  bold.bold = true;
  return {regular, bold};
}

// A 40x20 PNG: its left half opaque black, its right half fully transparent.
std::string halfTransparentPng() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 20);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_rectangle(cr, 0, 0, 20, 20);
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

TEST(PdfNumber, FixedPointWithoutTrailingZerosOrNegativeZero) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{0, "0"},           {12.5, "12.5"},     {-0.125, "-0.125"}, {3.0004, "3"},
               {-0.0004, "0"},     {0.1 + 0.2, "0.3"}, {792, "792"},       {1234567.8915, "1234567.892"},
               {-41.05, "-41.05"}, {0.999951, "1"},    {2.0005, "2.001"},  {-7, "-7"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::string out;
    appendPdfNumber(out, c.value);
    EXPECT_EQ(out, c.text);
  }
}

class PdfCanvasTest : public testing::Test {
 protected:
  std::string path(const char* name) const { return (dir_.path() / name).string(); }
  orva::test::TempDir dir_;
};

// Every text must read back exactly as given, whichever way it was drawn:
// from the kept glyphs (one line that fits), wrapped over lines, or with an
// explicit line break.
TEST_F(PdfCanvasTest, TextsReadBackExactlyAndTheToolsFindNoError) {
  const std::string file = path("textos.pdf");
  const struct {
    const char* text;
    std::size_t font;
    double width;
    bool wrap;
  } cases[] = {
      {"Año ¿Qué? ¡Sí! 25° Ñandú pingüino", 0, 400, false},
      {"Árbol Éxito Íntegro Óvalo Único Ü", 1, 400, false},
      {"Descripción con acentos que se parte en varias líneas: canción, corazón, débito, último", 0, 120, true},
      {"Renglón uno\nRenglón dos", 1, 300, true},
  };
  {
    PdfCanvas canvas(file, kLetterWidth, kLetterHeight, twoFonts(), PdfInfo{"Título ñ", "Autor", "", "Creador", ""});
    for (int page = 0; page < 2; ++page) {
      if (page) canvas.newPage();
      double y = 40;
      for (const auto& c : cases) {
        TextStyle style;
        style.font = c.font;
        style.wrap = c.wrap;
        const double h = canvas.textHeight(c.text, style, c.width);
        canvas.text(40, y, c.width, h, c.text, style);
        y += h + 30;
      }
      canvas.rect(30, 20, 500, 300, 0.5, Color{}, Color{0.9, 0.9, 0.9}, true);
      canvas.line(30, 330, 530, 330, 1, Color{1, 0, 0});
    }
    canvas.finish();
  }
  const std::string info = pdfInfo(file);
  EXPECT_EQ(info.find("Error"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  EXPECT_NE(info.find("Título ñ"), std::string::npos) << info;
  EXPECT_NE(info.find("Creador"), std::string::npos) << info;
  for (int page = 1; page <= 2; ++page) {
    // Raw order, one line per line: the wrapped text comes back as lines
    // that join into the text.
    std::string raw = commandOutput("pdftotext -raw -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
                                    file + "' - 2>&1");
    EXPECT_EQ(raw.find("Error"), std::string::npos) << raw;
    std::string joined;
    for (char ch : raw) joined += ch == '\n' ? ' ' : ch;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text);
      std::string want = c.text;
      for (char& ch : want) ch = ch == '\n' ? ' ' : ch;
      EXPECT_NE(joined.find(want), std::string::npos) << raw;
    }
  }
  const std::string fonts = commandOutput("pdffonts '" + file + "' 2>&1");
  EXPECT_NE(fonts.find("DejaVuSans-Bold"), std::string::npos) << fonts;
  EXPECT_EQ(fonts.find(" no  "), std::string::npos) << fonts;  // every font embedded
}

// A centred line drawn from its kept glyphs must sit where the full layout
// centres it. The fault: when the box and the line were both whole points
// wide, the layout put the line on a whole point and the kept glyphs half a
// point to its left. Box widths of both parities of whole points catch it.
TEST_F(PdfCanvasTest, CentredLineSitsWhereTheLayoutCentresIt) {
  const std::string file = path("centrado.pdf");
  const double widths[] = {100, 101, 102, 103, 150.5};
  {
    PdfCanvas canvas(file, kLetterWidth, kLetterHeight, twoFonts(), PdfInfo{});
    TextStyle style;
    style.align = Align::Center;
    double y = 40;
    for (double w : widths) {
      // One line fits and comes from the kept glyphs; two lines go through
      // the layout, which centres each of them.
      canvas.text(40, y, w, 20, "AAAA", style);
      canvas.text(40, y + 30, w, 40, "BBBB\nB", style);
      canvas.text(40, y + 80, w, 40, "AAAA\nA", style);
      y += 130;
      if (y > 650) {
        canvas.newPage();
        y = 40;
      }
    }
    canvas.finish();
  }
  std::vector<test::PdfWord> single, layout;
  for (const test::PdfWord& word : test::pdfWords(file))
    if (word.text == "AAAA") (single.size() == layout.size() ? single : layout).push_back(word);
  ASSERT_EQ(single.size(), std::size(widths));
  ASSERT_EQ(layout.size(), std::size(widths));
  for (std::size_t i = 0; i < single.size(); ++i) {
    SCOPED_TRACE(widths[i]);
    EXPECT_NEAR(single[i].xMin, layout[i].xMin, 0.01);
    EXPECT_NEAR(single[i].xMax, layout[i].xMax, 0.01);
  }
}

// A text with line breaks whose lines fit is drawn from the kept lines,
// stacked; it must sit where the full layout puts it. The same first two
// lines followed by a line too wide for the box (cut with an ellipsis) go
// through the layout, beside it, for every alignment.
TEST_F(PdfCanvasTest, StackedLinesSitWhereTheLayoutPutsThem) {
  const std::string file = path("renglones.pdf");
  const double widths[] = {100, 101, 150.5};
  const Align aligns[] = {Align::Left, Align::Center, Align::Right};
  constexpr double kBeside = 280;
  {
    PdfCanvas canvas(file, kLetterWidth, kLetterHeight, twoFonts(), PdfInfo{});
    double y = 30;
    for (Align align : aligns)
      for (double w : widths) {
        TextStyle style;
        style.align = align;
        style.font = 1;
        canvas.text(30, y, w, 60, "Año 2025\nTotal, ñandú\nfin", style);
        canvas.text(30 + kBeside, y, w, 60, "Año 2025\nTotal, ñandú\n" + std::string(80, 'x'), style);
        y += 80;
      }
    canvas.finish();
  }
  std::vector<test::PdfWord> words = test::pdfWords(file);
  int compared = 0;
  for (const test::PdfWord& kept : words) {
    if (kept.xMin >= kBeside || kept.text == "fin" || kept.text.find('x') != std::string::npos) continue;
    SCOPED_TRACE(testing::Message() << kept.text << " at " << kept.xMin << "," << kept.yMin);
    const auto laid = std::find_if(words.begin(), words.end(), [&](const test::PdfWord& o) {
      return o.text == kept.text && std::abs(o.yMin - kept.yMin) < 0.01 && std::abs(o.xMin - kept.xMin - kBeside) < 5;
    });
    ASSERT_NE(laid, words.end());
    EXPECT_NEAR(laid->xMin - kBeside, kept.xMin, 0.002);
    EXPECT_NEAR(laid->xMax - kBeside, kept.xMax, 0.002);
    EXPECT_NEAR(laid->yMax, kept.yMax, 0.002);
    ++compared;
  }
  EXPECT_EQ(compared, 4 * 9);
}

TEST_F(PdfCanvasTest, RepeatedPictureIsStoredOnceAndItsTransparencyShows) {
  const std::string file = path("imagen.pdf");
  const std::string png = halfTransparentPng();
  {
    PdfCanvas canvas(file, kLetterWidth, kLetterHeight, twoFonts(), PdfInfo{});
    for (int page = 0; page < 3; ++page) {
      if (page) canvas.newPage();
      // A grey box under the picture: its transparent half must show it.
      canvas.rect(100, 100, 200, 100, 0, Color{}, Color{0.5, 0.5, 0.5}, false);
      canvas.image(100, 100, 200, 100, png);
      canvas.image(100, 300, 200, 100, std::string(png));  // same bytes, another string
    }
    canvas.finish();
  }
  const std::string bytes = orva::test::readFile(file);
  // The picture and its transparency mask, once for six drawings.
  EXPECT_EQ(occurrences(bytes, "/Subtype/Image"), 2);
  EXPECT_EQ(occurrences(bytes, "/SMask"), 1);
  EXPECT_EQ(pdfText(file).find("Error"), std::string::npos);

  const test::PdfPicture picture = test::pdfPicture(file, 3, path("imagen"));
  ASSERT_GT(picture.width, 0);
  const auto at = [&](double x, double y) { return picture.at(int(x * picture.scale), int(y * picture.scale)); };
  EXPECT_LT(at(150, 150), 40);         // the opaque half, black
  EXPECT_NEAR(at(250, 150), 127, 20);  // the transparent half shows the grey box
  EXPECT_LT(at(150, 350), 40);         // the second drawing
  EXPECT_GT(at(250, 350), 230);        // over white paper
  EXPECT_GT(at(50, 50), 230);          // nothing drawn elsewhere
}

// A full disk at any point of the document, up to its last byte, is an
// error, and no file is left under the final name or a temporary one.
TEST_F(PdfCanvasTest, WriteFailureAnywhereIsAnErrorAndLeavesNoFile) {
  const std::string file = path("lleno.pdf");
  const auto draw = [&](std::optional<base::WriteFault> fault) {
    PdfCanvas canvas(file, kLetterWidth, kLetterHeight, twoFonts(), PdfInfo{"Lleno", "", "", "", ""}, fault);
    for (int page = 0; page < 20; ++page) {
      if (page) canvas.newPage();
      for (int row = 0; row < 60; ++row)
        canvas.text(20, 20 + row * 12, 500, 12, "Fila " + std::to_string(page * 60 + row) + " año ñ", TextStyle{});
    }
    canvas.finish();
  };
  draw(std::nullopt);
  const std::uint64_t size = std::filesystem::file_size(file);
  std::filesystem::remove(file);
  for (std::uint64_t afterBytes : {std::uint64_t{0}, std::uint64_t{200}, size / 2, size - 1}) {
    SCOPED_TRACE(afterBytes);
    EXPECT_THROW(draw(base::WriteFault{afterBytes, ENOSPC}), ReportError);
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()))
        << std::filesystem::begin(std::filesystem::directory_iterator(dir_.path()))->path();
  }
}

}  // namespace
}  // namespace orva::report
