#include "platform/report/PdfCanvas.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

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

PdfCanvas::PdfCanvas(const std::string& path, double widthPt, double heightPt, const std::vector<FontDef>& fonts,
                     const PdfInfo& info, std::optional<base::WriteFault> fault) {
  try {
    output_ = std::make_unique<base::CommittedFile>(path, fault);
  } catch (const base::FileWriteError&) {
    throw ReportError("No se pudo crear el archivo PDF del reporte.");
  }
  surface_ = cairo_pdf_surface_create_for_stream(&PdfStream::write, this, widthPt, heightPt);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    throw ReportError("No se pudo crear el archivo PDF del reporte.");
  }
  auto meta = [&](cairo_pdf_metadata_t key, const std::string& value) {
    if (!value.empty()) cairo_pdf_surface_set_metadata(surface_, key, value.c_str());
  };
  meta(CAIRO_PDF_METADATA_TITLE, info.title);
  meta(CAIRO_PDF_METADATA_AUTHOR, info.author);
  meta(CAIRO_PDF_METADATA_SUBJECT, info.subject);
  meta(CAIRO_PDF_METADATA_CREATOR, info.creator);
  meta(CAIRO_PDF_METADATA_KEYWORDS, info.keywords);
  cr_ = cairo_create(surface_);
  layout_ = pango_cairo_create_layout(cr_);
  PangoContext* context = pango_layout_get_context(layout_);
  pango_cairo_context_set_resolution(context, 72);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_layout_context_changed(layout_);
  for (const FontDef& f : fonts) {
    PangoFontDescription* d = pango_font_description_from_string(f.family.c_str());
    pango_font_description_set_size(d, static_cast<int>(f.size * PANGO_SCALE));
    pango_font_description_set_weight(d, f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    fonts_.push_back(d);
  }
}

PdfCanvas::~PdfCanvas() {
  for (auto& [key, img] : images_) cairo_surface_destroy(img);
  for (PangoFontDescription* d : fonts_) pango_font_description_free(d);
  if (layout_) g_object_unref(layout_);
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
}

void PdfCanvas::prepareLayout(const std::string& text, const TextStyle& style, double width) {
  pango_layout_set_font_description(layout_, fonts_.at(style.font));
  pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
  pango_layout_set_width(layout_, static_cast<int>(std::max(1.0, width - 2 * kPadding) * PANGO_SCALE));
  pango_layout_set_height(layout_, -1);
  pango_layout_set_alignment(layout_, style.align == Align::Left     ? PANGO_ALIGN_LEFT
                                      : style.align == Align::Center ? PANGO_ALIGN_CENTER
                                                                     : PANGO_ALIGN_RIGHT);
  if (style.wrap) {
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_NONE);
  } else {
    // One line per paragraph, cut with an ellipsis at the box's width
    // instead of running under the next column.
    pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_END);
  }
}

double PdfCanvas::textHeight(const std::string& text, const TextStyle& style, double width) {
  prepareLayout(text, style, width);
  int w = 0, h = 0;
  pango_layout_get_size(layout_, &w, &h);
  return static_cast<double>(h) / PANGO_SCALE + 2 * kPadding;
}

void PdfCanvas::text(double x, double y, double w, double h, const std::string& text, const TextStyle& style) {
  if (text.empty()) return;
  prepareLayout(text, style, w);
  fitLines(text, style, std::max(0.0, h - 2 * kPadding));
  int lw = 0, lh = 0;
  pango_layout_get_size(layout_, &lw, &lh);
  const double textH = static_cast<double>(lh) / PANGO_SCALE;
  double ty = y + kPadding;
  if (style.valign == VAlign::Center)
    ty = y + (h - textH) / 2;
  else if (style.valign == VAlign::Bottom)
    ty = y + h - kPadding - textH;
  cairo_save(cr_);
  cairo_rectangle(cr_, x, y, w, h);
  cairo_clip(cr_);
  cairo_set_source_rgb(cr_, style.color.r, style.color.g, style.color.b);
  cairo_move_to(cr_, x + kPadding, ty);
  pango_cairo_show_layout(cr_, layout_);
  cairo_restore(cr_);
}

void PdfCanvas::fitLines(const std::string& text, const TextStyle& style, double room) {
  // A little slack so that a box measured for its lines keeps all of them.
  constexpr double kSlack = 0.05;
  int lw = 0, lh = 0;
  pango_layout_get_size(layout_, &lw, &lh);
  if (static_cast<double>(lh) / PANGO_SCALE <= room + kSlack || pango_layout_get_line_count(layout_) < 2) return;
  // Whole lines that fit (at least one); the last of them takes the rest of
  // the text as one paragraph and ends in an ellipsis when it does not fit.
  int lastStart = 0;
  bool firstLine = true;
  PangoLayoutIter* it = pango_layout_get_iter(layout_);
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
  pango_layout_set_text(layout_, shown.data(), static_cast<int>(shown.size()));
  if (style.wrap) {
    pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_END);
    pango_layout_set_height(layout_, static_cast<int>(std::max(1.0, room + kSlack) * PANGO_SCALE));
  }
}

void PdfCanvas::line(double x1, double y1, double x2, double y2, double width, const Color& color) {
  cairo_save(cr_);
  cairo_set_source_rgb(cr_, color.r, color.g, color.b);
  cairo_set_line_width(cr_, width);
  cairo_move_to(cr_, x1, y1);
  cairo_line_to(cr_, x2, y2);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

void PdfCanvas::rect(double x, double y, double w, double h, double lineWidth, const Color& color,
                     const std::optional<Color>& fill, bool stroke) {
  cairo_save(cr_);
  cairo_rectangle(cr_, x, y, w, h);
  if (fill) {
    cairo_set_source_rgb(cr_, fill->r, fill->g, fill->b);
    if (stroke)
      cairo_fill_preserve(cr_);
    else
      cairo_fill(cr_);
  }
  if (stroke) {
    cairo_set_source_rgb(cr_, color.r, color.g, color.b);
    cairo_set_line_width(cr_, lineWidth);
    cairo_stroke(cr_);
  }
  cairo_restore(cr_);
}

void PdfCanvas::image(double x, double y, double w, double h, const std::string& png) {
  auto it = images_.find(&png);
  if (it == images_.end()) {
    PngReader reader{&png};
    cairo_surface_t* img = cairo_image_surface_create_from_png_stream(readPng, &reader);
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(img);
      throw ReportError("La imagen del reporte no es un PNG válido.");
    }
    it = images_.emplace(&png, img).first;
  }
  cairo_surface_t* img = it->second;
  double iw = cairo_image_surface_get_width(img), ih = cairo_image_surface_get_height(img);
  if (iw <= 0 || ih <= 0 || w <= 0 || h <= 0) return;
  double scale = std::min(w / iw, h / ih);
  cairo_save(cr_);
  cairo_translate(cr_, x + (w - iw * scale) / 2, y + (h - ih * scale) / 2);
  cairo_scale(cr_, scale, scale);
  cairo_set_source_surface(cr_, img, 0, 0);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void PdfCanvas::newPage() {
  cairo_show_page(cr_);
}

void PdfCanvas::finish() {
  if (finished_) return;
  finished_ = true;
  cairo_surface_finish(surface_);
  if (!writeError_.empty() || cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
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
