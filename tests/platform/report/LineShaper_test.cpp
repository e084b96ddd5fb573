#include "platform/report/LineShaper.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <ostream>
#include <string>
#include <vector>

namespace orva::report {
namespace {

// A glyph as a line places it: the font that draws it, its id, where it
// sits (pen position plus offset, from the line's start) and how far it
// moves the pen, and the byte of the text its cluster starts at.
struct Placed {
  const void* font = nullptr;
  unsigned glyph = 0;
  int x = 0, y = 0, width = 0, byte = 0;
  bool operator==(const Placed&) const = default;
};

void PrintTo(const Placed& g, std::ostream* out) {
  *out << "{glyph " << g.glyph << " at " << g.x << "," << g.y << " width " << g.width << " byte " << g.byte
       << (g.font ? "" : " no font") << "}";
}

struct Shape {
  bool plain = false;
  int width = 0, height = 0, baseline = 0;
  std::vector<Placed> glyphs;
  bool operator==(const Shape&) const = default;
};

void PrintTo(const Shape& s, std::ostream* out) {
  *out << (s.plain ? "plain" : "not plain") << " line " << s.width << "x" << s.height << " baseline " << s.baseline
       << " glyphs";
  for (const Placed& g : s.glyphs) {
    *out << ' ';
    PrintTo(g, out);
  }
}

// What a shaped line draws, copied out (the line itself lasts only until
// the shaper's next call).
Shape shapeOf(const ShapedLine& line) {
  Shape s{line.plain, line.width, line.height, line.baseline, {}};
  for (std::size_t r = 0; r < line.runs.size(); ++r) {
    const PangoGlyphItem* run = line.runs[r];
    int pen = line.runX[r];
    for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
      const PangoGlyphInfo& g = run->glyphs->glyphs[i];
      s.glyphs.push_back(Placed{run->item->analysis.font, g.glyph, pen + g.geometry.x_offset, g.geometry.y_offset,
                                g.geometry.width, run->item->offset + run->glyphs->log_clusters[i]});
      pen += g.geometry.width;
    }
  }
  return s;
}

// The fonts of the report templates: the body in regular and bold, the
// title and the company name.
struct ReportFont {
  double size;
  bool bold;
};
constexpr ReportFont kFonts[] = {{7, false}, {7, true}, {9, true}, {11, true}};

class LineShaperTest : public testing::Test {
 protected:
  LineShaperTest() : context_(LineShaper::newContext()), layout_(pango_layout_new(context_)) {
    std::vector<const PangoFontDescription*> fonts;
    for (const ReportFont& f : kFonts) {
      PangoFontDescription* d = pango_font_description_from_string("DejaVu Sans");
      pango_font_description_set_size(d, static_cast<int>(f.size * PANGO_SCALE));
      pango_font_description_set_weight(d, f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
      pango_font_description_set_style(d, PANGO_STYLE_NORMAL);
      descriptions_.push_back(d);
      fonts.push_back(d);
    }
    shaper_ = std::make_unique<LineShaper>(context_, layout_, fonts);
  }
  ~LineShaperTest() override {
    shaper_.reset();
    for (PangoFontDescription* d : descriptions_) pango_font_description_free(d);
    g_object_unref(layout_);
    g_object_unref(context_);
  }

  PangoContext* context_;
  PangoLayout* layout_;
  std::vector<PangoFontDescription*> descriptions_;
  std::unique_ptr<LineShaper> shaper_;
};

// Texts of the kind a report prints in its cells: amounts, dates, page
// numbers, Spanish words with every accent, pairs the font kerns, letters it
// may join in ligatures, runs of spaces, nothing at all, and a description
// longer than any column.
const char* const kPlainTexts[] = {
    "1,234,567.89",
    "-0.50",
    "16/12/2026",
    "31/01/2025 23:59:59",
    "Página 12 de 3583",
    "á é í ó ú ñ Ñ ü ¿ ¡ °",
    "Año ¿Qué? ¡Sí! 25° Ñandú pingüino",
    "AV To WA Ty Yo LT",
    "AVATAR Tomate WAVE",
    "fi ffl office waffle fluffiest",
    "  dos  espacios al borde  ",
    " ",
    "",
    ("Lámina de acero rolada en frío, calibre 18, acabado galvanizado por inmersión en caliente, para uso "
     "exclusivo en la línea de ensamble número tres (versión 7)"),
    "€ 1.234,50 – “entre comillas” ‘y’ … • ‰",
    "× ÷ ª º µ ± ½ © ® § ¶ « »",
    "Ŀ ő ű Ș ț ǅ",
    "PZA KG LT M2 $ % # & @ * + = < > [ ] { } | ~ ^ _ `",
};

TEST_F(LineShaperTest, PlainTextsShapedDirectlyEqualTheLayout) {
  for (std::size_t font = 0; font < std::size(kFonts); ++font) {
    for (const char* text : kPlainTexts) {
      SCOPED_TRACE(testing::Message() << "font " << font << " \"" << text << "\"");
      const ShapedLine* direct = shaper_->shapeDirect(text, font);
      ASSERT_NE(direct, nullptr);
      EXPECT_NE(direct->shaping, ShapedLine::Shaping::Layout);
      const Shape shape = shapeOf(*direct);
      const Shape layout = shapeOf(shaper_->shapeWithLayout(text, font));
      EXPECT_TRUE(layout.plain);
      EXPECT_EQ(shape, layout);
      // Kept lines are the same lines.
      EXPECT_EQ(shapeOf(shaper_->shaped(text, font)), layout);
    }
  }
}

// Amounts, dates and codes of characters that no rule of the font touches
// are set as their glyphs side by side: random strings of those characters,
// alone and beside letters the font kerns, must still come out as the layout
// shapes them.
TEST_F(LineShaperTest, AmountsSetSideBySideEqualTheLayout) {
  const std::string freeChars = "0123456789 ,.-+/:%$#()*";
  const std::string others = "AVTWYLfiT.o,";
  std::uint32_t seed = 12345;
  const auto next = [&](std::size_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (std::size_t font = 0; font < std::size(kFonts); ++font) {
    // The fonts of the reports draw amounts this way, or this test proves
    // nothing about it.
    const ShapedLine* amount = shaper_->shapeDirect("19,057.000", font);
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->shaping, ShapedLine::Shaping::SideBySide) << "font " << font;
    for (int i = 0; i < 300; ++i) {
      std::string text;
      const std::size_t length = 1 + next(14);
      for (std::size_t k = 0; k < length; ++k)
        text += i % 3 == 0 && next(4) == 0 ? others[next(others.size())] : freeChars[next(freeChars.size())];
      SCOPED_TRACE(testing::Message() << "font " << font << " \"" << text << "\"");
      const ShapedLine* direct = shaper_->shapeDirect(text, font);
      ASSERT_NE(direct, nullptr);
      const Shape shape = shapeOf(*direct);
      EXPECT_EQ(shape, shapeOf(shaper_->shapeWithLayout(text, font)));
    }
  }
}

// The table above must hold kerned pairs and ligatures, or it proves
// nothing about them.
TEST_F(LineShaperTest, TheTextsExerciseKerningAndLigatures) {
  const auto width = [&](const char* text) { return shaper_->shapeWithLayout(text, 3).width; };
  EXPECT_LT(width("AV"), width("A") + width("V"));
  EXPECT_LT(width("To"), width("T") + width("o"));
  EXPECT_LT(shapeOf(shaper_->shapeWithLayout("ffl", 0)).glyphs.size(), 3u);
}

TEST_F(LineShaperTest, TextsOutsideThePlainOnesGoToTheLayout) {
  const struct {
    const char* why;
    std::string text;
  } cases[] = {
      {"line break", "Renglón uno\nRenglón dos"},
      {"carriage return", "uno\r\ndos"},
      {"tab", "Clave\tDescripción"},
      {"right to left", "שלום עולם"},
      {"right to left inside Latin", "Total שלום 12"},
      {"another script", "Ελληνικά ABC"},
      {"a script the font lacks", "漢字 12"},
      {"combining accent", "Cafe\u0301"},
      {"soft hyphen", "inter\u00adnacional"},
      {"zero width space", "uno\u200bdos"},
      {"emoji", "listo \u2705"},
      {"malformed UTF-8", std::string("caf\xc3", 4) + "x"},
      {"control character", std::string("a\x01") + "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(shaper_->shapeDirect(c.text, 0), nullptr);
    const Shape layout = shapeOf(shaper_->shapeWithLayout(c.text, 0));
    const ShapedLine& kept = shaper_->shaped(c.text, 0);
    EXPECT_EQ(kept.shaping, ShapedLine::Shaping::Layout);
    EXPECT_EQ(shapeOf(kept), layout);
  }
}

// The kept lines are moved between generations as the report goes on: a
// line used again and again must keep its glyphs after every move, whether
// it was shaped directly or by the layout, and memory must not grow with the
// number of different texts.
TEST_F(LineShaperTest, KeptLinesSurviveGenerationsAndStayBounded) {
  const std::vector<std::pair<std::string, std::size_t>> repeated = {
      {"Página 1 de 3583", 0}, {"PZA", 1}, {"Ελληνικά ABC", 0}, {"Renglón uno\nRenglón dos", 2}, {"Café", 3}};
  std::vector<Shape> expected;
  for (const auto& [text, font] : repeated) expected.push_back(shapeOf(shaper_->shapeWithLayout(text, font)));

  std::size_t mostLines = 0;
  const int kTexts = 30000;
  for (int i = 0; i < kTexts; ++i) {
    shaper_->shaped(std::to_string(i * 7919) + ".00", static_cast<std::size_t>(i) % std::size(kFonts));
    mostLines = std::max(mostLines, shaper_->keptLines());
    if (i % 500 == 0)
      for (std::size_t k = 0; k < repeated.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "after " << i << " texts: " << repeated[k].first);
        ASSERT_EQ(shapeOf(shaper_->shaped(repeated[k].first, repeated[k].second)), expected[k]);
      }
  }
  EXPECT_LT(mostLines, static_cast<std::size_t>(kTexts) / 2);

  // Long unique texts: the arenas turn on their bytes.
  std::size_t mostBytes = 0;
  const std::string longText(3000, 'x');
  for (int i = 0; i < 400; ++i) {
    shaper_->shaped(std::to_string(i) + longText, 0);
    mostBytes = std::max(mostBytes, shaper_->keptBytes());
  }
  EXPECT_LT(mostBytes, std::size_t{12} << 20);  // 400 lines of about 75 KB each would be 30 MB
  for (std::size_t k = 0; k < repeated.size(); ++k) {
    SCOPED_TRACE(repeated[k].first);
    EXPECT_EQ(shapeOf(shaper_->shaped(repeated[k].first, repeated[k].second)), expected[k]);
  }
}

}  // namespace
}  // namespace orva::report
