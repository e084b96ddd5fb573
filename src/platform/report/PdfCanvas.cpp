#include "platform/report/PdfCanvas.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <cstring>

#include "platform/report/ReportError.h"

namespace orva::report {

namespace {
constexpr double kPadding = 1.5;  // points between a text and its box

struct PngReader {
  const std::string* bytes;
  std::size_t pos = 0;
};

cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<PngReader*>(closure);
  if (r->pos + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->bytes->data() + r->pos, length);
  r->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// The document's bytes from cairo into the canvas's file.
struct PdfStream {
  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
    auto* canvas = static_cast<PdfCanvas*>(closure);
    if (!canvas->writeError_.empty()) return CAIRO_STATUS_WRITE_ERROR;
    try {
      canvas->output_->write(std::string_view(reinterpret_cast<const char*>(data), length));
      return CAIRO_STATUS_SUCCESS;
    } catch (const base::FileWriteError& e) {
      canvas->writeError_ = e.what();  // no exception may cross cairo's C frames
      return CAIRO_STATUS_WRITE_ERROR;
    }
  }
};

// A text shaped in one line: its runs of glyphs (each with the font that
// draws it) and its size, in pango units.
struct PdfCanvas::ShapedLine {
  std::string text;  // the runs' items point into it
  std::vector<PangoGlyphItem*> runs;
  std::vector<int> runX;  // where each run starts
  int width = 0, height = 0, baseline = 0;
  // One left-to-right line without control characters or missing glyphs:
  // it may be drawn from its runs.
  bool plain = false;
  ~ShapedLine() {
    for (PangoGlyphItem* r : runs) pango_glyph_item_free(r);
  }
};

void PdfCanvas::Deleter::operator()(cairo_surface_t* p) const {
  cairo_surface_destroy(p);
}
void PdfCanvas::Deleter::operator()(cairo_t* p) const {
  cairo_destroy(p);
}
void PdfCanvas::Deleter::operator()(PangoLayout* p) const {
  g_object_unref(p);
}
void PdfCanvas::Deleter::operator()(PangoFontDescription* p) const {
  pango_font_description_free(p);
}
void PdfCanvas::Deleter::operator()(ShapedLine* p) const {
  delete p;
}

PdfCanvas::PdfCanvas(const std::string& path, double widthPt, double heightPt, const std::vector<FontDef>& fonts,
                     const PdfInfo& info, std::optional<base::WriteFault> fault) {
  try {
    output_ = std::make_unique<base::CommittedFile>(path, fault);
  } catch (const base::FileWriteError&) {
    throw ReportError("No se pudo crear el archivo PDF del reporte.");
  }
  surface_.reset(cairo_pdf_surface_create_for_stream(&PdfStream::write, this, widthPt, heightPt));
  if (cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS)
    throw ReportError("No se pudo crear el archivo PDF del reporte.");
  auto meta = [&](cairo_pdf_metadata_t key, const std::string& value) {
    if (!value.empty()) cairo_pdf_surface_set_metadata(surface_.get(), key, value.c_str());
  };
  meta(CAIRO_PDF_METADATA_TITLE, info.title);
  meta(CAIRO_PDF_METADATA_AUTHOR, info.author);
  meta(CAIRO_PDF_METADATA_SUBJECT, info.subject);
  meta(CAIRO_PDF_METADATA_CREATOR, info.creator);
  meta(CAIRO_PDF_METADATA_KEYWORDS, info.keywords);
  cr_.reset(cairo_create(surface_.get()));
  layout_.reset(pango_cairo_create_layout(cr_.get()));
  PangoContext* context = pango_layout_get_context(layout_.get());
  pango_cairo_context_set_resolution(context, 72);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_layout_context_changed(layout_.get());
  for (const FontDef& f : fonts) {
    Owned<PangoFontDescription> d(pango_font_description_from_string(f.family.c_str()));
    pango_font_description_set_size(d.get(), static_cast<int>(f.size * PANGO_SCALE));
    pango_font_description_set_weight(d.get(), f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d.get(), f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    fonts_.push_back(std::move(d));
  }
}

PdfCanvas::~PdfCanvas() = default;

const PdfCanvas::ShapedLine& PdfCanvas::shaped(const std::string& text, std::size_t font) {
  // Bounded: a report of unique texts must not keep them all.
  constexpr std::size_t kMaxShapes = 8192;
  // The font's index in fixed width, then the text.
  const auto index = static_cast<std::uint32_t>(font);
  std::string key(reinterpret_cast<const char*>(&index), sizeof index);
  key += text;
  auto it = shapes_.find(key);
  if (it != shapes_.end()) return *it->second;
  if (shapes_.size() >= kMaxShapes) shapes_.clear();

  Owned<ShapedLine> line(new ShapedLine);
  line->text = text;
  PangoLayout* layout = layout_.get();
  pango_layout_set_font_description(layout, fonts_.at(font).get());
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  pango_layout_set_width(layout, -1);
  pango_layout_set_height(layout, -1);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
  pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
  pango_layout_get_size(layout, &line->width, &line->height);
  line->baseline = pango_layout_get_baseline(layout);
  bool plain = pango_layout_get_line_count(layout) == 1 && pango_layout_get_unknown_glyphs_count(layout) == 0;
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) plain = false;
  if (plain) {
    PangoLayoutLine* first = pango_layout_get_line_readonly(layout, 0);
    int x = 0;
    for (GSList* l = first->runs; l; l = l->next) {
      auto* run = static_cast<PangoGlyphItem*>(l->data);
      if (run->item->analysis.level % 2) plain = false;  // right to left
      line->runs.push_back(pango_glyph_item_copy(run));
      line->runX.push_back(x);
      x += pango_glyph_string_get_width(run->glyphs);
    }
  }
  line->plain = plain;
  return *shapes_.emplace(std::move(key), std::move(line)).first->second;
}

const PdfCanvas::ShapedLine* PdfCanvas::singleLine(const std::string& text, const TextStyle& style, double width) {
  const ShapedLine& line = shaped(text, style.font);
  // The same width the full layout is given (prepareLayout).
  const int room = static_cast<int>(std::max(1.0, width - 2 * kPadding) * PANGO_SCALE);
  if (!line.plain || line.width > room) return nullptr;
  return &line;
}

void PdfCanvas::prepareLayout(const std::string& text, const TextStyle& style, double width) {
  PangoLayout* layout = layout_.get();
  pango_layout_set_font_description(layout, fonts_.at(style.font).get());
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  pango_layout_set_width(layout, static_cast<int>(std::max(1.0, width - 2 * kPadding) * PANGO_SCALE));
  pango_layout_set_height(layout, -1);
  pango_layout_set_alignment(layout, style.align == Align::Left     ? PANGO_ALIGN_LEFT
                                     : style.align == Align::Center ? PANGO_ALIGN_CENTER
                                                                    : PANGO_ALIGN_RIGHT);
  if (style.wrap) {
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
  } else {
    // One line per paragraph, cut with an ellipsis at the box's width
    // instead of running under the next column.
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  }
}

double PdfCanvas::textHeight(const std::string& text, const TextStyle& style, double width) {
  if (const ShapedLine* line = singleLine(text, style, width))
    return static_cast<double>(line->height) / PANGO_SCALE + 2 * kPadding;
  prepareLayout(text, style, width);
  int w = 0, h = 0;
  pango_layout_get_size(layout_.get(), &w, &h);
  return static_cast<double>(h) / PANGO_SCALE + 2 * kPadding;
}

void PdfCanvas::text(double x, double y, double w, double h, const std::string& text, const TextStyle& style) {
  if (text.empty()) return;
  cairo_t* cr = cr_.get();
  const ShapedLine* line = singleLine(text, style, w);
  double textH = 0;
  if (line) {
    textH = static_cast<double>(line->height) / PANGO_SCALE;
  } else {
    prepareLayout(text, style, w);
    fitLines(text, style, std::max(0.0, h - 2 * kPadding));
    int lw = 0, lh = 0;
    pango_layout_get_size(layout_.get(), &lw, &lh);
    textH = static_cast<double>(lh) / PANGO_SCALE;
  }
  double ty = y + kPadding;
  if (style.valign == VAlign::Center)
    ty = y + (h - textH) / 2;
  else if (style.valign == VAlign::Bottom)
    ty = y + h - kPadding - textH;
  // A line that lies inside its box needs no clip (most cells of a report),
  // and then no saved state either: every drawing sets its own colour.
  const bool clip = !line || ty < y || ty + textH > y + h;
  if (clip) {
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
  }
  cairo_set_source_rgb(cr, style.color.r, style.color.g, style.color.b);
  if (line) {
    // Placed as the full layout places its one line: aligned in the box's
    // inner width, on the line's baseline.
    const int room = static_cast<int>(std::max(1.0, w - 2 * kPadding) * PANGO_SCALE);
    int offset = 0;
    if (style.align == Align::Right)
      offset = room - line->width;
    else if (style.align == Align::Center)
      offset = (room - line->width) / 2;
    const double baseline = ty + static_cast<double>(line->baseline) / PANGO_SCALE;
    for (std::size_t i = 0; i < line->runs.size(); ++i) {
      cairo_move_to(cr, x + kPadding + static_cast<double>(offset + line->runX[i]) / PANGO_SCALE, baseline);
      pango_cairo_show_glyph_item(cr, line->text.c_str(), line->runs[i]);
    }
  } else {
    cairo_move_to(cr, x + kPadding, ty);
    pango_cairo_show_layout(cr, layout_.get());
  }
  if (clip) cairo_restore(cr);
}

void PdfCanvas::fitLines(const std::string& text, const TextStyle& style, double room) {
  // A little slack so that a box measured for its lines keeps all of them.
  constexpr double kSlack = 0.05;
  int lw = 0, lh = 0;
  pango_layout_get_size(layout_.get(), &lw, &lh);
  if (static_cast<double>(lh) / PANGO_SCALE <= room + kSlack || pango_layout_get_line_count(layout_.get()) < 2) return;
  // Whole lines that fit (at least one); the last of them takes the rest of
  // the text as one paragraph and ends in an ellipsis when it does not fit.
  int lastStart = 0;
  bool firstLine = true;
  PangoLayoutIter* it = pango_layout_get_iter(layout_.get());
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(it, nullptr, &logical);
    if (!firstLine && static_cast<double>(logical.y + logical.height) / PANGO_SCALE > room + kSlack) break;
    lastStart = pango_layout_iter_get_line_readonly(it)->start_index;
    firstLine = false;
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);

  std::string shown = text.substr(0, static_cast<std::size_t>(lastStart));
  for (std::size_t i = static_cast<std::size_t>(lastStart); i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    shown += (c == '\n' || c == '\r') ? ' ' : c;
  }
  pango_layout_set_text(layout_.get(), shown.data(), static_cast<int>(shown.size()));
  if (style.wrap) {
    pango_layout_set_ellipsize(layout_.get(), PANGO_ELLIPSIZE_END);
    pango_layout_set_height(layout_.get(), static_cast<int>(std::max(1.0, room + kSlack) * PANGO_SCALE));
  }
}

void PdfCanvas::line(double x1, double y1, double x2, double y2, double width, const Color& color) {
  cairo_t* cr = cr_.get();
  cairo_save(cr);
  cairo_set_source_rgb(cr, color.r, color.g, color.b);
  cairo_set_line_width(cr, width);
  cairo_move_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void PdfCanvas::rect(double x, double y, double w, double h, double lineWidth, const Color& color,
                     const std::optional<Color>& fill, bool stroke) {
  cairo_t* cr = cr_.get();
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  if (fill) {
    cairo_set_source_rgb(cr, fill->r, fill->g, fill->b);
    if (stroke)
      cairo_fill_preserve(cr);
    else
      cairo_fill(cr);
  }
  if (stroke) {
    cairo_set_source_rgb(cr, color.r, color.g, color.b);
    cairo_set_line_width(cr, lineWidth);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

void PdfCanvas::image(double x, double y, double w, double h, const std::string& png) {
  auto it = images_.find(&png);
  if (it == images_.end()) {
    PngReader reader{&png};
    Owned<cairo_surface_t> img(cairo_image_surface_create_from_png_stream(readPng, &reader));
    if (cairo_surface_status(img.get()) != CAIRO_STATUS_SUCCESS)
      throw ReportError("La imagen del reporte no es un PNG válido.");
    it = images_.emplace(&png, std::move(img)).first;
  }
  cairo_surface_t* img = it->second.get();
  cairo_t* cr = cr_.get();
  double iw = cairo_image_surface_get_width(img), ih = cairo_image_surface_get_height(img);
  if (iw <= 0 || ih <= 0 || w <= 0 || h <= 0) return;
  double scale = std::min(w / iw, h / ih);
  cairo_save(cr);
  cairo_translate(cr, x + (w - iw * scale) / 2, y + (h - ih * scale) / 2);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, img, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

void PdfCanvas::newPage() {
  cairo_show_page(cr_.get());
}

void PdfCanvas::finish() {
  if (finished_) return;
  finished_ = true;
  cairo_surface_finish(surface_.get());
  if (!writeError_.empty() || cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS) {
    output_->discard();
    throw ReportError("No se pudo escribir el archivo PDF del reporte." +
                      (writeError_.empty() ? std::string() : " " + writeError_));
  }
  try {
    output_->commit();
  } catch (const base::FileWriteError& e) {
    throw ReportError(std::string("No se pudo escribir el archivo PDF del reporte. ") + e.what());
  }
}

}  // namespace orva::report
