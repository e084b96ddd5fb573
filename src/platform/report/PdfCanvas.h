// A PDF document drawn with cairo and pango: real text with embedded font
// subsets, vector lines and rectangles, PNG pictures. Private to the report
// engine.
//
// Coordinates are points (1/72 inch) from the top left corner of the page.
// Text sizes are points too (pango works at 72 dpi here). Pages are emitted in
// order: draw, then newPage() to start the next one. The document is written
// under a temporary name beside `path` (base::CommittedFile); finish() closes
// it, syncs it and renames it to `path`, and raises ReportError when it could
// not be written. A canvas destroyed without a successful finish() leaves no
// file. One thread uses a canvas.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/CommittedFile.h"
#include "platform/report/Template.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontDescription PangoFontDescription;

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
  void prepareLayout(const std::string& text, const TextStyle& style, double width);
  // Cuts the prepared layout to the whole lines that fit in room points of
  // height; the last line shown ends in an ellipsis when text is left out.
  void fitLines(const std::string& text, const TextStyle& style, double room);

  friend struct PdfStream;  // cairo's write callback

  // Declared before the surface: it takes the surface's last bytes.
  std::unique_ptr<base::CommittedFile> output_;
  std::string writeError_;  // the first failed write, in Spanish

  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  PangoLayout* layout_ = nullptr;
  std::vector<PangoFontDescription*> fonts_;
  std::map<const std::string*, cairo_surface_t*> images_;
  bool finished_ = false;
};

}  // namespace orva::report
