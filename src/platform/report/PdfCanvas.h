// A PDF document drawn with pango's shaping: real text with embedded font
// subsets, vector lines and rectangles, PNG pictures. Private to the report
// engine.
//
// Coordinates are points (1/72 inch) from the top left corner of the page.
// Text sizes are points too (pango works at 72 dpi here). Pages are emitted in
// order: draw, then newPage() to start the next one; each page goes to the
// file when it ends (PdfDocument). The document is written under a temporary
// name beside `path` (base::CommittedFile); finish() completes it, syncs it
// and renames it to `path`. The document packs and writes finished pages on
// its own thread, so a failed write raises ReportError from a later call
// that hands it work (newPage() or image()), at the latest from finish(); a
// canvas destroyed without a successful finish() leaves no file. One thread
// uses a canvas.
//
// Text is shaped once per font and string (LineShaper): a line that fits its
// box is drawn from the kept glyphs (a report repeats the same codes, units
// and numbers on thousands of rows), and so are the lines of a text with
// line breaks when each fits, stacked as the layout stacks them; a text that
// wraps or is cut goes through the full layout. Both give the same glyphs at
// the same places, written as glyph ids with their positions, and each glyph
// reads back as the text it was shaped from. The pango objects are owned by
// the canvas and freed with it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/CommittedFile.h"
#include "platform/report/LineShaper.h"
#include "platform/report/PdfDocument.h"
#include "platform/report/Template.h"

typedef struct _PangoContext PangoContext;
typedef struct _PangoFont PangoFont;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoGlyphItem PangoGlyphItem;

namespace orva::report {

struct PdfInfo {
  std::string title, author, subject, creator, keywords;
};

struct TextStyle {
  std::size_t font = 0;
  Align align = Align::Left;
  VAlign valign = VAlign::Top;
  bool wrap = false;
  Color color;
};

class PdfCanvas {
 public:
  // `fault` (tests only): a write failure injected into the file.
  PdfCanvas(const std::string& path, double widthPt, double heightPt, const std::vector<FontDef>& fonts,
            const PdfInfo& info, std::optional<base::WriteFault> fault = std::nullopt);
  ~PdfCanvas();
  PdfCanvas(const PdfCanvas&) = delete;
  PdfCanvas& operator=(const PdfCanvas&) = delete;

  // Height that text needs in a box of that width (wrapped when asked).
  double textHeight(const std::string& text, const TextStyle& style, double width);
  // Draws text in the box. Only whole lines that fit the box are drawn (at
  // least one); text left out ends the last line with an ellipsis, and a
  // line that does not wrap is cut with an ellipsis at the box's width, so
  // that a text never prints over its neighbours.
  void text(double x, double y, double w, double h, const std::string& text, const TextStyle& style);
  void line(double x1, double y1, double x2, double y2, double width, const Color& color);
  void rect(double x, double y, double w, double h, double lineWidth, const Color& color,
            const std::optional<Color>& fill, bool stroke = true);
  // png: the picture's bytes; drawn to fit the box, keeping its proportions.
  void image(double x, double y, double w, double h, const std::string& png);
  void newPage();
  void finish();

 private:
  struct Deleter {
    void operator()(PangoContext* p) const;
    void operator()(PangoLayout* p) const;
    void operator()(PangoFontDescription* p) const;
  };
  template <typename T>
  using Owned = std::unique_ptr<T, Deleter>;

  // The shaped line when it fits a box of that width as one line, so that
  // the full layout would give the same single line; nullptr otherwise.
  const ShapedLine* singleLine(std::string_view text, const TextStyle& style, double width);
  // The height (pango units) of a text with line breaks when each of its
  // lines is a kept line that fits a box of that width, so that the full
  // layout would give the same lines stacked; -1 otherwise.
  int stackedLines(std::string_view text, const TextStyle& style, double width);
  // Draws a kept line `top` pango units below the text's top ty, aligned in
  // `room` pango units.
  void showLine(const ShapedLine& line, double x, double ty, int top, int room, Align align);
  void prepareLayout(const std::string& text, const TextStyle& style, double width);
  // Cuts the prepared layout to the whole lines that fit in room points of
  // height; the last line shown ends in an ellipsis when text is left out.
  void fitLines(const std::string& text, const TextStyle& style, double room);

  // A font of pango's as used in the document: its face and its size.
  struct FontUse {
    std::size_t font = 0;
    double size = 0;
  };
  const FontUse& fontUse(PangoFont* font);
  // Draws a run of shaped glyphs starting at x on that baseline; `text` is
  // the text the run's item points into.
  void showRun(const char* text, PangoGlyphItem* run, double x, double baseline);
  void endText();
  void fillColor(const Color& c);
  void strokeColor(const Color& c);
  // Forgets the graphics state written (after a restore or a new page).
  void resetState();
  void number(double v);
  void point(double x, double y);  // x and y from the top, as PDF coordinates
  // Runs a write to the document; a failure of the file becomes ReportError.
  template <typename F>
  void writing(F&& write);

  double height_ = 0;
  std::unique_ptr<base::CommittedFile> output_;
  std::unique_ptr<PdfDocument> document_;
  bool failed_ = false;

  Owned<PangoContext> context_;
  Owned<PangoLayout> layout_;
  std::vector<Owned<PangoFontDescription>> fonts_;
  std::unordered_map<PangoFont*, FontUse> fontUses_;  // each holds a reference to its font
  // A picture's bytes -> its image in the document (written once).
  struct Picture {
    std::string name;
    int width = 0, height = 0;
  };
  std::unordered_map<std::string, Picture> images_;
  // Texts shaped in one line, kept (it holds references to the fonts).
  std::unique_ptr<LineShaper> shaper_;

  // Text arrays already written, copied when the same run comes again.
  struct WrittenRuns;
  std::unique_ptr<WrittenRuns> writtenRuns_;

  // The page being drawn: its content stream and the state it has set.
  std::string content_;
  bool inText_ = false;
  // Start of the current text line (thousandths of a point, PDF
  // coordinates): the next line is placed relative to it.
  long long lineX_ = 0, lineY_ = 0;
  std::optional<Color> fill_, stroke_;
  double lineWidth_ = -1;
  std::size_t textFont_ = SIZE_MAX;
  double textSize_ = -1;
  bool finished_ = false;
};

}  // namespace orva::report
