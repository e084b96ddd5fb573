#include "platform/report/PdfCanvas.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "platform/report/ReportError.h"

namespace orva::report {

namespace {
constexpr double kPadding = 1.5;  // points between a text and its box
// A little slack so that a box measured for its lines keeps all of them.
constexpr double kSlack = 0.05;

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

// a / b rounded half away from zero, for b > 0.
long long roundedQuotient(long long a, long long b) {
  return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

// Writes one byte of a glyph id in a literal string, escaped where the
// string's syntax needs it; returns the end.
inline char* glyphBytes(char* at, unsigned byte) {
  if (byte == '(' || byte == ')' || byte == '\\' || byte == '\r') *at++ = '\\';
  *at++ = static_cast<char>(byte);
  return at;
}

struct SurfaceFree {
  void operator()(cairo_surface_t* p) const { cairo_surface_destroy(p); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;

}  // namespace

// TJ arrays already written, by font, size, text and glyph places: a run
// drawn again (a report repeats its codes, units and dates row after row)
// is copied instead of written glyph by glyph. Direct-mapped: its memory is
// bounded and a new run reuses the buffer of the slot it replaces.
struct PdfCanvas::WrittenRuns {
  static constexpr std::size_t kSlots = 4096;  // a power of two
  // Key and array together; longer runs are written each time.
  static constexpr std::size_t kMaxKey = 512, kMaxSlot = 1024;
  struct Slot {
    std::size_t hash = 0, keySize = 0;
    std::string data;  // the key, then the array
  };
  std::vector<Slot> slots = std::vector<Slot>(kSlots);

  // The key of a run that may be kept: the font, its size, the text and
  // per glyph its id, its place from the run's origin and where its
  // characters start. Only runs of one glyph per cluster and one line,
  // whose glyphs were all drawn from their own text, are kept: what such a
  // run writes depends on nothing else. Returns 0 for any other run.
  static std::size_t key(char (&out)[kMaxKey], std::size_t font, long long sizeUnits, std::string_view text,
                         const PangoGlyphString* glyphs) {
    const auto n = static_cast<std::size_t>(glyphs->num_glyphs);
    const std::size_t size = 2 * sizeof(std::uint32_t) + text.size() + n * 8;
    if (size > kMaxKey || text.size() > 0xffff) return 0;
    char* at = out;
    const auto put = [&](auto v) {
      std::memcpy(at, &v, sizeof v);
      at += sizeof v;
    };
    put(static_cast<std::uint32_t>(font));
    put(static_cast<std::uint32_t>(sizeUnits));
    at = std::copy(text.begin(), text.end(), at);
    std::int32_t pen = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const PangoGlyphInfo& info = glyphs->glyphs[k];
      const int cluster = glyphs->log_clusters[k];
      const int next = k + 1 < n ? glyphs->log_clusters[k + 1] : static_cast<int>(text.size());
      if (info.glyph > 0xffff || info.geometry.y_offset != 0 || next <= cluster) return 0;
      put(static_cast<std::uint16_t>(info.glyph));
      put(static_cast<std::int32_t>(pen + info.geometry.x_offset));
      put(static_cast<std::uint16_t>(cluster));
      pen += info.geometry.width;
    }
    return size;
  }
  Slot& slot(std::size_t hash) { return slots[hash & (kSlots - 1)]; }
};

void PdfCanvas::Deleter::operator()(PangoContext* p) const {
  g_object_unref(p);
}
void PdfCanvas::Deleter::operator()(PangoLayout* p) const {
  g_object_unref(p);
}
void PdfCanvas::Deleter::operator()(PangoFontDescription* p) const {
  pango_font_description_free(p);
}

PdfCanvas::PdfCanvas(const std::string& path, double widthPt, double heightPt, const std::vector<FontDef>& fonts,
                     const PdfInfo& info, std::optional<base::WriteFault> fault)
    : height_(heightPt) {
  try {
    output_ = std::make_unique<base::CommittedFile>(path, fault);
  } catch (const base::FileWriteError&) {
    throw ReportError("No se pudo crear el archivo PDF del reporte.");
  }
  writing([&] {
    document_ = std::make_unique<PdfDocument>(
        *output_, widthPt, heightPt,
        PdfDocument::Metadata{info.title, info.author, info.subject, info.creator, info.keywords});
  });
  context_.reset(LineShaper::newContext());
  layout_.reset(pango_layout_new(context_.get()));
  for (const FontDef& f : fonts) {
    Owned<PangoFontDescription> d(pango_font_description_from_string(f.family.c_str()));
    pango_font_description_set_size(d.get(), static_cast<int>(f.size * PANGO_SCALE));
    pango_font_description_set_weight(d.get(), f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d.get(), f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    fonts_.push_back(std::move(d));
  }
  std::vector<const PangoFontDescription*> descriptions;
  for (const auto& d : fonts_) descriptions.push_back(d.get());
  shaper_ = std::make_unique<LineShaper>(context_.get(), layout_.get(), std::move(descriptions));
  content_.reserve(1 << 16);
  writtenRuns_ = std::make_unique<WrittenRuns>();
}

PdfCanvas::~PdfCanvas() {
  // The kept lines hold the fonts too; they go first.
  shaper_.reset();
  for (auto& [font, use] : fontUses_) g_object_unref(font);
}

template <typename F>
void PdfCanvas::writing(F&& write) {
  if (failed_) throw ReportError("No se pudo escribir el archivo PDF del reporte.");
  try {
    write();
  } catch (const base::FileWriteError& e) {
    failed_ = true;
    output_->discard();
    throw ReportError(std::string("No se pudo escribir el archivo PDF del reporte. ") + e.what());
  }
}

const ShapedLine* PdfCanvas::singleLine(std::string_view text, const TextStyle& style, double width) {
  const ShapedLine& line = shaper_->shaped(text, style.font);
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

int PdfCanvas::stackedLines(std::string_view text, const TextStyle& style, double width) {
  if (text.find('\n') == std::string_view::npos) return -1;
  int height = 0;
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    // An empty line measures by the font's metrics, not by its glyphs.
    if (end == start) return -1;
    const ShapedLine* line = singleLine(text.substr(start, end - start), style, width);
    if (!line) return -1;
    height += line->height;
    if (end == text.size()) return height;
    start = end + 1;
  }
}

void PdfCanvas::showLine(const ShapedLine& line, double x, double ty, int top, int room, Align align) {
  // Placed as the full layout places a line: aligned in the box's inner
  // width, on the line's baseline.
  int offset = 0;
  if (align == Align::Right)
    offset = room - line.width;
  else if (align == Align::Center)
    offset = (room - line.width) / 2;
  // The layout puts a centred line on a whole point when the box and the
  // line are both whole points wide.
  if (align == Align::Center && ((room | line.width) & (PANGO_SCALE - 1)) == 0) offset = PANGO_UNITS_ROUND(offset);
  const double baseline = ty + static_cast<double>(top + line.baseline) / PANGO_SCALE;
  for (std::size_t i = 0; i < line.runs.size(); ++i)
    showRun(line.text.data(), line.runs[i], x + kPadding + static_cast<double>(offset + line.runX[i]) / PANGO_SCALE,
            baseline);
}

double PdfCanvas::textHeight(const std::string& text, const TextStyle& style, double width) {
  if (const ShapedLine* line = singleLine(text, style, width))
    return static_cast<double>(line->height) / PANGO_SCALE + 2 * kPadding;
  if (const int stacked = stackedLines(text, style, width); stacked >= 0)
    return static_cast<double>(stacked) / PANGO_SCALE + 2 * kPadding;
  prepareLayout(text, style, width);
  int w = 0, h = 0;
  pango_layout_get_size(layout_.get(), &w, &h);
  return static_cast<double>(h) / PANGO_SCALE + 2 * kPadding;
}

void PdfCanvas::text(double x, double y, double w, double h, const std::string& text, const TextStyle& style) {
  if (text.empty()) return;
  const ShapedLine* line = singleLine(text, style, w);
  // Lines broken by the text itself, each a kept line that fits, all of
  // them fitting the box: the layout would stack them as they are.
  int stacked = line ? -1 : stackedLines(text, style, w);
  if (stacked >= 0 && static_cast<double>(stacked) / PANGO_SCALE > std::max(0.0, h - 2 * kPadding) + kSlack)
    stacked = -1;
  double textH = 0;
  if (line) {
    textH = static_cast<double>(line->height) / PANGO_SCALE;
  } else if (stacked >= 0) {
    textH = static_cast<double>(stacked) / PANGO_SCALE;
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
    endText();
    content_ += "q ";
    point(x, y + h);
    number(w);
    content_ += ' ';
    number(h);
    content_ += " re W n\n";
  }
  fillColor(style.color);
  const int room = static_cast<int>(std::max(1.0, w - 2 * kPadding) * PANGO_SCALE);
  if (line) {
    showLine(*line, x, ty, 0, room, style.align);
  } else if (stacked >= 0) {
    // Each line is shaped again from the kept ones as it is drawn (a kept
    // line lasts until the next lookup).
    const std::string_view all(text);
    int top = 0;
    for (std::size_t start = 0; start <= all.size();) {
      const std::size_t end = std::min(all.find('\n', start), all.size());
      const ShapedLine* kept = singleLine(all.substr(start, end - start), style, w);
      if (!kept) break;  // cannot happen: measured just before
      showLine(*kept, x, ty, top, room, style.align);
      top += kept->height;
      start = end + 1;
    }
  } else {
    const char* shown = pango_layout_get_text(layout_.get());
    PangoLayoutIter* it = pango_layout_get_iter(layout_.get());
    do {
      PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
      if (!run) continue;  // the end of a line
      PangoRectangle logical;
      pango_layout_iter_get_run_extents(it, nullptr, &logical);
      const int baseline = pango_layout_iter_get_baseline(it);
      showRun(shown, run, x + kPadding + static_cast<double>(logical.x) / PANGO_SCALE,
              ty + static_cast<double>(baseline) / PANGO_SCALE);
    } while (pango_layout_iter_next_run(it));
    pango_layout_iter_free(it);
  }
  if (clip) {
    endText();
    content_ += "Q\n";
    resetState();
  }
}

const PdfCanvas::FontUse& PdfCanvas::fontUse(PangoFont* font) {
  auto it = fontUses_.find(font);
  if (it != fontUses_.end()) return it->second;
  FontUse use;
  use.font = document_->font(hb_font_get_face(pango_font_get_hb_font(font)));
  PangoFontDescription* d = pango_font_describe_with_absolute_size(font);
  use.size = static_cast<double>(pango_font_description_get_size(d)) / PANGO_SCALE;
  pango_font_description_free(d);
  g_object_ref(font);
  return fontUses_.emplace(font, use).first->second;
}

void PdfCanvas::showRun(const char* text, PangoGlyphItem* run, double x, double baseline) {
  const PangoItem* item = run->item;
  const PangoGlyphString* glyphs = run->glyphs;
  if (glyphs->num_glyphs == 0) return;
  const FontUse& use = fontUse(item->analysis.font);
  const double size = use.size > 0 ? use.size : 1;
  if (!inText_) {
    content_ += "BT\n";
    inText_ = true;
    lineX_ = lineY_ = 0;
  }
  if (textFont_ != use.font || textSize_ != use.size) {
    content_ += '/';
    content_ += document_->fontName(use.font);
    content_ += ' ';
    number(use.size);
    content_ += " Tf\n";
    textFont_ = use.font;
    textSize_ = use.size;
  }
  const bool ellipsis = (item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS) != 0;
  const bool rtl = item->analysis.level % 2 != 0;
  const std::string_view itemText(text + item->offset, static_cast<std::size_t>(item->length));
  constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

  // Integers from here on: the run's origin in thousandths of a point (PDF
  // coordinates), glyph places in pango units, and the text position in
  // thousandths of the font size, the unit of widths and TJ offsets.
  const long long originX = pdfThousandths(x), originY = pdfThousandths(height_ - baseline);
  const long long sizeUnits = std::max(1LL, static_cast<long long>(size * PANGO_SCALE + 0.5));
  const auto inTextUnits = [&](long long units) { return roundedQuotient(units * 1000, sizeUnits); };
  // Where the PDF's text position is, from the run's origin, and the
  // vertical offset of the line it is on (pango units).
  long long pdfX = 0;
  int yOffset = 0;
  bool array = false, inString = false;  // a TJ array, a string of glyphs in it
  // The run's bytes gather here and go to the content stream in one append
  // when the buffer fills up, before a text of unbounded length and at the
  // end: a glyph writes a handful of bytes, too few to append one by one.
  char buffer[1024];
  char* at = buffer;
  auto flush = [&] {
    content_.append(buffer, static_cast<std::size_t>(at - buffer));
    at = buffer;
  };
  // Room for a glyph with its offset, the end of an array or a move.
  constexpr std::ptrdiff_t kGlyphRoom = 64;
  auto room = [&] {
    if (buffer + sizeof buffer - at < kGlyphRoom) flush();
  };
  auto closeArray = [&] {
    room();
    if (inString) *at++ = ')';
    if (array) at = std::copy_n("]TJ\n", 4, at);
    array = inString = false;
  };
  // A new text line at that place from the run's origin, moved to relative
  // to the line before: two short numbers instead of a whole matrix.
  auto startAt = [&](long long units, int dy) {
    closeArray();
    room();
    const long long px = originX + roundedQuotient(units * 1000, PANGO_SCALE);
    const long long py = originY - roundedQuotient(static_cast<long long>(dy) * 1000, PANGO_SCALE);
    at = writePdfMilli(at, px - lineX_);
    *at++ = ' ';
    at = writePdfMilli(at, py - lineY_);
    at = std::copy_n(" Td[", 4, at);
    lineX_ = px;
    lineY_ = py;
    array = true;
    pdfX = inTextUnits(units);
    yOffset = dy;
  };
  startAt(0, 0);

  // The same run written before: the same array again.
  char key[WrittenRuns::kMaxKey];
  const std::size_t keySize = ellipsis || rtl ? 0 : WrittenRuns::key(key, use.font, sizeUnits, itemText, glyphs);
  std::size_t hash = 0;
  if (keySize) {
    hash = std::hash<std::string_view>()(std::string_view(key, keySize));
    const WrittenRuns::Slot& slot = writtenRuns_->slot(hash);
    if (slot.hash == hash && slot.keySize == keySize && std::memcmp(slot.data.data(), key, keySize) == 0) {
      flush();
      content_.append(slot.data, keySize);
      return;
    }
  }
  const std::size_t arrayStart = content_.size() + static_cast<std::size_t>(at - buffer);
  bool spanned = false;

  const int n = glyphs->num_glyphs;
  long long pen = 0;
  for (int i = 0; i < n;) {
    // One cluster: the glyphs shaped from the same characters.
    int end = i + 1;
    while (end < n && glyphs->log_clusters[end] == glyphs->log_clusters[i]) ++end;
    const int start = glyphs->log_clusters[i];
    int stop = item->length;
    if (!rtl && end < n) stop = glyphs->log_clusters[end];
    if (rtl && i > 0) stop = glyphs->log_clusters[i - 1];
    std::string_view clusterText = ellipsis ? kEllipsis
                                            : itemText.substr(static_cast<std::size_t>(start),
                                                              static_cast<std::size_t>(std::max(0, stop - start)));
    bool readsBack = true;
    int advances[8];
    for (int k = i; k < end; ++k) {
      const PangoGlyph g = glyphs->glyphs[k].glyph;
      if (g == PANGO_GLYPH_EMPTY || (g & PANGO_GLYPH_UNKNOWN_FLAG)) continue;
      bool reads = true;
      const int advance = document_->glyph(use.font, g, k == i ? clusterText : std::string_view(), &reads);
      if (k - i < 8) advances[k - i] = advance;
      readsBack = readsBack && reads;
    }
    // An ellipsis reads as the text it stands for, as does a cluster whose
    // glyphs already read as something else.
    const std::string_view actual = ellipsis ? itemText : clusterText;
    const bool span = (ellipsis && !itemText.empty()) || !readsBack;
    if (span) {
      spanned = true;
      closeArray();
      flush();
      content_ += "/Span<</ActualText<FEFF";
      appendPdfUtf16Hex(content_, actual);
      content_ += ">>>BDC\n[";
      array = true;
    }
    for (int k = i; k < end; ++k) {
      const PangoGlyphInfo& info = glyphs->glyphs[k];
      const PangoGlyph g = info.glyph;
      if (g != PANGO_GLYPH_EMPTY && !(g & PANGO_GLYPH_UNKNOWN_FLAG)) {
        const long long want = pen + info.geometry.x_offset;
        if (info.geometry.y_offset != yOffset) {
          startAt(want, info.geometry.y_offset);
        } else {
          // Only where pango's place differs from the glyph's own width
          // (its positions are rounded, kerning moves glyphs).
          const long long adjust = pdfX - inTextUnits(want);
          if (adjust != 0) {
            room();
            if (inString) *at++ = ')';
            inString = false;
            at = writePdfInt(at, adjust);
            pdfX -= adjust;
          }
        }
        // The glyph id as two bytes of a literal string (half the size
        // of hex digits, less for zlib to pack).
        room();
        if (!inString) *at++ = '(';
        inString = true;
        at = glyphBytes(at, (g >> 8) & 0xffu);
        at = glyphBytes(at, g & 0xffu);
        pdfX += k - i < 8 ? advances[k - i] : document_->glyph(use.font, g, std::string_view(), nullptr);
      }
      pen += info.geometry.width;
    }
    if (span) {
      closeArray();
      flush();
      content_ += "EMC\n";
      if (end < n) {
        content_ += '[';
        array = true;
      }
    }
    i = end;
  }
  closeArray();
  flush();
  // Kept only when every glyph read back as its own text: then it does so
  // for good, and the array is the same whenever the run comes again.
  if (keySize && !spanned && keySize + (content_.size() - arrayStart) <= WrittenRuns::kMaxSlot) {
    WrittenRuns::Slot& slot = writtenRuns_->slot(hash);
    slot.hash = hash;
    slot.keySize = keySize;
    slot.data.assign(key, keySize);
    slot.data.append(content_, arrayStart);
  }
}

void PdfCanvas::endText() {
  if (!inText_) return;
  content_ += "ET\n";
  inText_ = false;
}

void PdfCanvas::fillColor(const Color& c) {
  if (fill_ && fill_->r == c.r && fill_->g == c.g && fill_->b == c.b) return;
  number(c.r);
  content_ += ' ';
  number(c.g);
  content_ += ' ';
  number(c.b);
  content_ += " rg\n";
  fill_ = c;
}

void PdfCanvas::strokeColor(const Color& c) {
  if (stroke_ && stroke_->r == c.r && stroke_->g == c.g && stroke_->b == c.b) return;
  number(c.r);
  content_ += ' ';
  number(c.g);
  content_ += ' ';
  number(c.b);
  content_ += " RG\n";
  stroke_ = c;
}

void PdfCanvas::resetState() {
  fill_.reset();
  stroke_.reset();
  lineWidth_ = -1;
  textFont_ = SIZE_MAX;
  textSize_ = -1;
}

void PdfCanvas::number(double v) {
  appendPdfMilli(content_, pdfThousandths(v));
}

void PdfCanvas::point(double x, double y) {
  number(x);
  content_ += ' ';
  number(height_ - y);
  content_ += ' ';
}

void PdfCanvas::fitLines(const std::string& text, const TextStyle& style, double room) {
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
  endText();
  strokeColor(color);
  if (lineWidth_ != width) {
    number(width);
    content_ += " w\n";
    lineWidth_ = width;
  }
  point(x1, y1);
  content_ += "m ";
  point(x2, y2);
  content_ += "l S\n";
}

void PdfCanvas::rect(double x, double y, double w, double h, double lineWidth, const Color& color,
                     const std::optional<Color>& fill, bool stroke) {
  if (!fill && !stroke) return;
  endText();
  if (fill) fillColor(*fill);
  if (stroke) {
    strokeColor(color);
    if (lineWidth_ != lineWidth) {
      number(lineWidth);
      content_ += " w\n";
      lineWidth_ = lineWidth;
    }
  }
  point(x, y + h);
  number(w);
  content_ += ' ';
  number(h);
  content_ += fill ? (stroke ? " re B\n" : " re f\n") : " re S\n";
}

void PdfCanvas::image(double x, double y, double w, double h, const std::string& png) {
  auto it = images_.find(png);
  if (it == images_.end()) {
    PngReader reader{&png};
    Surface img(cairo_image_surface_create_from_png_stream(readPng, &reader));
    if (cairo_surface_status(img.get()) != CAIRO_STATUS_SUCCESS)
      throw ReportError("La imagen del reporte no es un PNG válido.");
    const int iw = cairo_image_surface_get_width(img.get()), ih = cairo_image_surface_get_height(img.get());
    const cairo_format_t format = cairo_image_surface_get_format(img.get());
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
      // Other depths are drawn onto 8 bits per channel first.
      Surface argb(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, iw, ih));
      cairo_t* cr = cairo_create(argb.get());
      cairo_set_source_surface(cr, img.get(), 0, 0);
      cairo_paint(cr);
      cairo_destroy(cr);
      img = std::move(argb);
    }
    cairo_surface_flush(img.get());
    const bool alpha = cairo_image_surface_get_format(img.get()) == CAIRO_FORMAT_ARGB32;
    const unsigned char* data = cairo_image_surface_get_data(img.get());
    const int stride = cairo_image_surface_get_stride(img.get());
    // cairo keeps native-endian 0xAARRGGBB words with the colour multiplied
    // by the alpha; the PDF wants plain RGB beside a separate alpha.
    std::vector<unsigned char> rgba(static_cast<std::size_t>(iw) * static_cast<std::size_t>(ih) * 4);
    for (int row = 0; row < ih; ++row) {
      const auto* px = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride);
      for (int col = 0; col < iw; ++col) {
        const std::uint32_t v = px[col];
        const unsigned a = alpha ? v >> 24 : 255;
        unsigned char* out = &rgba[(static_cast<std::size_t>(row) * static_cast<std::size_t>(iw) + col) * 4];
        for (int c = 0; c < 3; ++c) {
          const unsigned premultiplied = (v >> (16 - 8 * c)) & 0xff;
          out[c] = static_cast<unsigned char>(a == 0 ? 0 : std::min(255u, (premultiplied * 255 + a / 2) / a));
        }
        out[3] = static_cast<unsigned char>(a);
      }
    }
    Picture picture{std::string(), iw, ih};
    writing([&] { picture.name = document_->image(rgba, iw, ih); });
    it = images_.emplace(png, std::move(picture)).first;
  }
  const Picture& picture = it->second;
  if (picture.width <= 0 || picture.height <= 0 || w <= 0 || h <= 0) return;
  const double scale = std::min(w / picture.width, h / picture.height);
  const double dw = picture.width * scale, dh = picture.height * scale;
  endText();
  content_ += "q ";
  number(dw);
  content_ += " 0 0 ";
  number(dh);
  content_ += ' ';
  point(x + (w - dw) / 2, y + (h - dh) / 2 + dh);
  content_ += "cm/";
  content_ += picture.name;
  content_ += " Do Q\n";
}

void PdfCanvas::newPage() {
  endText();
  writing([&] { document_->page(content_); });
  content_.clear();
  resetState();
}

void PdfCanvas::finish() {
  if (finished_) return;
  finished_ = true;
  endText();
  writing([&] {
    document_->page(content_);
    document_->finish();
    output_->commit();
  });
}

}  // namespace orva::report
