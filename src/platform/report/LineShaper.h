// Shapes texts as one line for the PDF canvas and keeps the shaped lines, so
// that a text repeated on thousands of rows (codes, units, dates, amounts) is
// shaped once. Private to the report engine.
//
// A plain text (one line of Latin letters, digits, punctuation and spaces that
// the font of its style draws entirely) is shaped with HarfBuzz directly, on
// the font and with the features, script and language that pango's layout
// would use for it, and rounded as the layout rounds: the glyphs, their
// positions and the line's size equal what the layout gives, without the cost
// of itemizing, breaking and laying out. A text made only of ASCII
// characters that no substitution or positioning rule of the font touches
// for its script (amounts and dates, with the usual fonts) is not even
// shaped: its glyphs are set side by side. Any other text (line breaks, control
// characters, other scripts, right to left, a character the font lacks) is
// laid out by pango.
//
// The kept lines live in two generations, each an arena of its own with an
// open-addressing index keyed by (font, bytes): a lookup builds no key and a
// new line costs no allocation of its own. When the current generation is
// full it becomes the older one and the one before is dropped; a line found
// in the older generation is copied back into the current one. Memory is thus
// bounded by two generations whatever the report prints.
//
// The pango context, the layout and the font descriptions belong to the
// caller (the canvas) and must outlive the shaper. One thread uses a shaper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoGlyphItem PangoGlyphItem;

namespace orva::report {

// A text shaped in one line: its runs of glyphs (each with the font that
// draws it, its item pointing into `text`) and its size, in pango units.
struct ShapedLine {
  std::string_view text;
  std::span<PangoGlyphItem* const> runs;
  std::span<const int> runX;  // where each run starts
  int width = 0, height = 0, baseline = 0;
  // One left-to-right line without control characters or missing glyphs:
  // it may be drawn from its runs.
  bool plain = false;
  // How it was shaped: by pango's layout, by HarfBuzz directly, or as its
  // characters' glyphs side by side (characters no rule of the font
  // touches, such as the digits of an amount).
  enum class Shaping : std::uint8_t { Layout, HarfBuzz, SideBySide };
  Shaping shaping = Shaping::Layout;
};

class LineShaper {
 public:
  // A new context (the caller owns it) that shapes as on a PDF page: 72 dpi,
  // metrics not hinted, so that a text measures the same at every size and
  // position.
  static PangoContext* newContext();

  // fonts: the description of each font index, as the layout is given it.
  LineShaper(PangoContext* context, PangoLayout* layout, std::vector<const PangoFontDescription*> fonts);
  ~LineShaper();
  LineShaper(const LineShaper&) = delete;
  LineShaper& operator=(const LineShaper&) = delete;

  // The text shaped in one line with that font, kept for the next time.
  // Valid until the next call of any member.
  const ShapedLine& shaped(std::string_view text, std::size_t font);

  // Shaping without keeping the result, valid until the next call of any
  // member: with HarfBuzz directly (nullptr when the text needs the full
  // layout), or always through pango's layout. shaped() takes the first
  // when it can, the second otherwise.
  const ShapedLine* shapeDirect(std::string_view text, std::size_t font);
  const ShapedLine& shapeWithLayout(std::string_view text, std::size_t font);

  // Lines kept in the current and the older generation, and the bytes the
  // shaper's arenas hold.
  std::size_t keptLines() const;
  std::size_t keptBytes() const;

 private:
  struct Entry;
  struct Arena;
  struct Generation;
  struct FontFace;
  struct ScriptItem;

  FontFace& face(std::size_t font);
  void findFree(FontFace& f, ScriptItem& item);
  void shapeWithHarfBuzz(const FontFace& f, const ScriptItem& item, std::string_view text);
  Entry* buildDirect(Generation& into, std::string_view text, std::size_t font, std::uint64_t hash);
  Entry* buildWithLayout(Generation& into, std::string_view text, std::size_t font, std::uint64_t hash);
  Entry* copyInto(Generation& into, const Entry& from);

  PangoContext* context_;
  PangoLayout* layout_;
  std::vector<const PangoFontDescription*> fonts_;
  std::vector<std::unique_ptr<FontFace>> faces_;
  std::unique_ptr<Generation> current_, older_, scratch_;
  struct HbBuffer;
  std::unique_ptr<HbBuffer> buffer_;
};

}  // namespace orva::report
