#include "platform/report/LineShaper.h"

#include <hb-aat.h>
#include <hb-ot.h>
#include <hb.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <functional>

#include "platform/base/Text.h"

namespace orva::report {

namespace {

// Lines per generation (the index has twice as many slots) and the bytes a
// generation's arena may hold before it turns: reports of long unique texts
// turn on bytes, reports of short ones on lines.
constexpr std::size_t kMaxLines = 4096;
constexpr std::size_t kSlots = 2 * kMaxLines;
constexpr std::size_t kMaxBytes = 2u << 20;
constexpr std::size_t kChunkBytes = 64u << 10;
constexpr unsigned kMaxFeatures = 32;

constexpr std::size_t alignUp(std::size_t n) {
  return (n + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
}

// The characters a plain text may hold: Latin letters with their accents,
// digits, punctuation, symbols and spaces of Latin-1 and Latin Extended, the
// dashes, quotes, bullets and ellipsis of General Punctuation, per mille and
// the euro sign. None of them is a control or format character, a line
// separator, a combining mark, right to left or an emoji by default, so such
// a text is one item of one line in pango's layout. The soft hyphen is left
// to the layout (it is invisible unless a line breaks at it).
constexpr char32_t kPunctuationFirst = 0x2010, kPunctuationLast = 0x2027;
constexpr char32_t kPerMille = 0x2030, kEuro = 0x20ac;
constexpr std::size_t kLatinEnd = 0x250;
constexpr std::size_t kCoverageSize = kLatinEnd + (kPunctuationLast - kPunctuationFirst + 1) + 2;

// Index of a character in a font's coverage table, or SIZE_MAX when a text
// holding it goes to the layout.
std::size_t coverageIndex(char32_t c) {
  if (c < kLatinEnd) return (c >= 0x20 && c != 0x7f && (c < 0x80 || c >= 0xa0) && c != 0xad) ? c : SIZE_MAX;
  if (c >= kPunctuationFirst && c <= kPunctuationLast) return kLatinEnd + (c - kPunctuationFirst);
  if (c == kPerMille) return kCoverageSize - 2;
  if (c == kEuro) return kCoverageSize - 1;
  return SIZE_MAX;
}

// Characters that are set without HarfBuzz when the font has no rule that
// touches their glyphs (see ScriptItem): printable ASCII.
constexpr char kFreeFirst = 0x20, kFreeLast = 0x7e;

enum Coverage : std::uint8_t { kUnknown = 0, kCommon, kLatin, kMissing };

// Whether pango's font is a fontconfig font, whose public fields tell how it
// is hinted (checked by type name: the type lives in a library this module
// does not link).
bool isFcFont(PangoFont* font) {
  const GType type = g_type_from_name("PangoFcFont");
  return type != 0 && G_TYPE_CHECK_INSTANCE_TYPE(font, type);
}

std::uint64_t hashOf(std::string_view text, std::size_t font) {
  const std::uint64_t h = std::hash<std::string_view>{}(text);
  return h ^ ((static_cast<std::uint64_t>(font) + 1) * 0x9e3779b97f4a7c15ull);
}

}  // namespace

// A bump allocator over chunks that stay allocated when it is reset, so that
// a generation refills the memory of the one dropped before it.
struct LineShaper::Arena {
  std::vector<std::unique_ptr<std::byte[]>> chunks;
  std::vector<std::size_t> sizes;
  std::size_t chunk = 0, used = 0;  // the chunk being filled, bytes used in it
  std::size_t total = 0;            // bytes handed out since the reset

  void* allocate(std::size_t n) {
    n = alignUp(n);
    while (chunk < chunks.size() && used + n > sizes[chunk]) {
      ++chunk;
      used = 0;
    }
    if (chunk == chunks.size()) {
      const std::size_t size = std::max(kChunkBytes, n);
      chunks.push_back(std::make_unique<std::byte[]>(size));
      sizes.push_back(size);
      used = 0;
    }
    void* p = chunks[chunk].get() + used;
    used += n;
    total += n;
    return p;
  }
  // Keeps the chunks of the usual size for the next generation; a chunk
  // made for one big line goes.
  void reset() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i)
      if (sizes[i] == kChunkBytes) {
        chunks[kept] = std::move(chunks[i]);
        sizes[kept++] = kChunkBytes;
      }
    chunks.resize(kept);
    sizes.resize(kept);
    chunk = used = total = 0;
  }
  std::size_t capacity() const {
    std::size_t bytes = 0;
    for (std::size_t s : sizes) bytes += s;
    return bytes;
  }
};

// A kept line and what it points to, laid out after it in the same arena
// block of `size` bytes (the text, the run list, and for a line shaped
// directly its one run with its glyphs). A line shaped by the layout points
// to copies of pango's runs that its generation frees.
struct LineShaper::Entry {
  std::uint64_t hash = 0;
  std::uint32_t font = 0;
  std::uint32_t size = 0;
  bool pangoRuns = false;
  ShapedLine line;
};

struct LineShaper::Generation {
  // The hash sits beside the entry so that probing reads one array and
  // touches an entry only when its hash matches.
  struct Slot {
    std::uint64_t hash = 0;
    Entry* entry = nullptr;
  };
  Arena arena;
  std::vector<Slot> slots = std::vector<Slot>(kSlots);
  std::size_t count = 0;
  std::vector<PangoGlyphItem*> owned;  // runs copied from the layout

  ~Generation() { clear(); }
  void clear() {
    for (PangoGlyphItem* r : owned) pango_glyph_item_free(r);
    owned.clear();
    if (count) std::fill(slots.begin(), slots.end(), Slot{});
    count = 0;
    arena.reset();
  }
  bool full() const { return count >= kMaxLines || arena.total >= kMaxBytes; }
  Entry* find(std::uint64_t hash, std::size_t font, std::string_view text) const {
    for (std::size_t i = hash & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
      const Slot& slot = slots[i];
      if (!slot.entry) return nullptr;
      if (slot.hash == hash && slot.entry->font == font && slot.entry->line.text == text) return slot.entry;
    }
  }
  void insert(Entry* e) {
    std::size_t i = e->hash & (kSlots - 1);
    while (slots[i].entry) i = (i + 1) & (kSlots - 1);
    slots[i] = Slot{e->hash, e};
    ++count;
  }
};

// The item pango makes of a text in one script with one font index.
struct LineShaper::ScriptItem {
  PangoFont* font = nullptr;  // referenced
  hb_script_t script = HB_SCRIPT_INVALID;
  hb_language_t language = HB_LANGUAGE_INVALID;
  PangoLanguage* pangoLanguage = nullptr;
  PangoScript pangoScript = PANGO_SCRIPT_COMMON;
  // ASCII characters that no substitution or positioning rule of the font
  // mentions for this script: a text made of them alone is its characters'
  // glyphs side by side, each with its own advance.
  std::bitset<128> free;
  std::array<hb_codepoint_t, 128> freeGlyph{};
  std::array<int, 128> freeWidth{};  // rounded as the layout rounds
};

// What shaping a plain text needs of one font index, found once by laying
// out sample texts: the font pango picks, the script and language of its
// items, the font's features and how the layout rounds, and the line's
// height and baseline (the same for every text drawn with one font).
struct LineShaper::FontFace {
  bool direct = false;       // plain texts may be shaped directly
  ScriptItem latin, common;  // texts with a Latin letter, texts without one
  hb_font_t* hbFont = nullptr;
  hb_feature_t features[kMaxFeatures];
  unsigned featureCount = 0;
  bool round = false;     // positions rounded to whole pixels
  bool roundAll = false;  // offsets too, not only advances
  int height = 0, baseline = 0;
  int emptyHeight = 0, emptyBaseline = 0;
  std::uint8_t coverage[kCoverageSize] = {};

  ~FontFace() {
    if (latin.font) g_object_unref(latin.font);
    if (common.font) g_object_unref(common.font);
  }
};

struct LineShaper::HbBuffer {
  hb_buffer_t* buffer = hb_buffer_create();
  ~HbBuffer() { hb_buffer_destroy(buffer); }
};

LineShaper::LineShaper(PangoContext* context, PangoLayout* layout, std::vector<const PangoFontDescription*> fonts)
    : context_(context),
      layout_(layout),
      fonts_(std::move(fonts)),
      current_(std::make_unique<Generation>()),
      older_(std::make_unique<Generation>()),
      scratch_(std::make_unique<Generation>()),
      buffer_(std::make_unique<HbBuffer>()) {
  faces_.resize(fonts_.size());
}

LineShaper::~LineShaper() = default;

PangoContext* LineShaper::newContext() {
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  pango_cairo_context_set_resolution(context, 72);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  return context;
}

std::size_t LineShaper::keptLines() const {
  return current_->count + older_->count;
}

std::size_t LineShaper::keptBytes() const {
  return current_->arena.capacity() + older_->arena.capacity() + scratch_->arena.capacity();
}

LineShaper::FontFace& LineShaper::face(std::size_t font) {
  std::unique_ptr<FontFace>& slot = faces_.at(font);
  if (slot) return *slot;
  slot = std::make_unique<FontFace>();
  FontFace& f = *slot;

  // The item pango's layout makes of a sample text, with the line's size.
  auto sample = [&](const char* text, ScriptItem* item, int* height, int* baseline) {
    const ShapedLine& line = shapeWithLayout(text, font);
    *height = line.height;
    *baseline = line.baseline;
    if (!item) return true;
    if (line.runs.size() != 1) return false;
    const PangoAnalysis& a = line.runs[0]->item->analysis;
    if (a.level != 0 || a.gravity != PANGO_GRAVITY_SOUTH || a.extra_attrs || !a.font) return false;
    item->font = PANGO_FONT(g_object_ref(a.font));
    item->pangoScript = static_cast<PangoScript>(a.script);
    item->pangoLanguage = a.language;
    item->script = static_cast<hb_script_t>(g_unicode_script_to_iso15924(static_cast<GUnicodeScript>(a.script)));
    item->language = hb_language_from_string(pango_language_to_string(a.language), -1);
    return true;
  };
  int height = 0, baseline = 0;
  if (!sample("", nullptr, &f.emptyHeight, &f.emptyBaseline)) return f;
  if (!sample("1", &f.common, &height, &baseline)) return f;
  if (!sample("a", &f.latin, &f.height, &f.baseline)) return f;
  // One font for both, the first of the fontset (the one every character
  // it has is drawn with), not hinted in a way whose scale is unknown here.
  PangoFont* first = pango_context_load_font(context_, fonts_.at(font));
  const bool same = first && first == f.latin.font && first == f.common.font && height == f.height &&
                    baseline == f.baseline && isFcFont(first);
  if (first) g_object_unref(first);
  if (!same) return f;
  const auto* fc = reinterpret_cast<const PangoFcFont*>(f.latin.font);
  f.round = pango_context_get_round_glyph_positions(context_);
  if (f.round && fc->is_hinted && fc->is_transformed) return f;
  f.roundAll = !fc->is_hinted;
  f.hbFont = pango_font_get_hb_font(f.latin.font);
  if (!f.hbFont) return f;
  pango_font_get_features(f.latin.font, f.features, kMaxFeatures, &f.featureCount);
  f.direct = true;
  findFree(f, f.common);
  findFree(f, f.latin);
  return f;
}

void LineShaper::findFree(FontFace& f, ScriptItem& item) {
  hb_face_t* hbFace = hb_font_get_face(f.hbFont);
  // Tables that shape outside the lookups looked at here.
  if (hb_aat_layout_has_substitution(hbFace) || hb_aat_layout_has_positioning(hbFace) ||
      hb_aat_layout_has_tracking(hbFace))
    return;
  hb_segment_properties_t props = HB_SEGMENT_PROPERTIES_DEFAULT;
  props.direction = HB_DIRECTION_LTR;
  props.script = item.script;
  props.language = item.language;
  hb_shape_plan_t* plan = hb_shape_plan_create(hbFace, &props, f.features, f.featureCount, nullptr);
  hb_set_t* lookups = hb_set_create();
  hb_set_t* mentioned = hb_set_create();
  for (hb_tag_t table : {HB_OT_TAG_GSUB, HB_OT_TAG_GPOS}) {
    hb_set_clear(lookups);
    hb_ot_shape_plan_collect_lookups(plan, table, lookups);
    for (hb_codepoint_t l = HB_SET_VALUE_INVALID; hb_set_next(lookups, &l);)
      hb_ot_layout_lookup_collect_glyphs(hbFace, table, l, mentioned, mentioned, mentioned, nullptr);
  }
  // Each candidate alone must give its nominal glyph at its advance, and
  // when a kerning table outside the lookups applies, every pair of them
  // the two side by side: all pairs are shaped at once, as one text that
  // holds each pair (an Eulerian circuit of the complete graph on the
  // candidates).
  std::bitset<128> free;
  std::array<hb_position_t, 128> advance{};
  std::string candidates;
  for (char c = kFreeFirst; c <= kFreeLast; ++c) {
    const auto u = static_cast<unsigned char>(c);
    hb_codepoint_t glyph = 0;
    if (!hb_font_get_nominal_glyph(f.hbFont, u, &glyph) || hb_set_has(mentioned, glyph)) continue;
    shapeWithHarfBuzz(f, item, std::string_view(&c, 1));
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_->buffer, &n);
    const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer_->buffer, nullptr);
    if (n != 1 || info[0].codepoint != glyph || position[0].x_advance < 0 || position[0].x_offset ||
        position[0].y_offset || position[0].y_advance)
      continue;
    free[u] = true;
    item.freeGlyph[u] = glyph;
    advance[u] = position[0].x_advance;
    candidates += c;
  }
  // HarfBuzz reads the kerning table only when the positioning table has no
  // kerning feature.
  bool gposKern = false;
  if (hb_ot_layout_has_positioning(hbFace)) {
    hb_tag_t tags[64];
    for (unsigned start = 0, count = 64; count == 64 && !gposKern; start += count) {
      count = 64;
      hb_ot_layout_table_get_feature_tags(hbFace, HB_OT_TAG_GPOS, start, &count, tags);
      gposKern = std::find(tags, tags + count, HB_TAG('k', 'e', 'r', 'n')) != tags + count;
    }
  }
  hb_blob_t* kern = hb_face_reference_table(hbFace, HB_TAG('k', 'e', 'r', 'n'));
  const bool kernTable = !gposKern && hb_blob_get_length(kern) > 0;
  hb_blob_destroy(kern);
  if (kernTable && !candidates.empty()) {
    const std::size_t k = candidates.size();
    std::vector<std::size_t> nextEdge(k, 0), stack{0};
    std::string pairs;
    while (!stack.empty()) {
      const std::size_t v = stack.back();
      if (nextEdge[v] < k) {
        stack.push_back(nextEdge[v]++);
      } else {
        pairs += candidates[v];
        stack.pop_back();
      }
    }
    shapeWithHarfBuzz(f, item, pairs);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_->buffer, &n);
    const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer_->buffer, nullptr);
    if (n != pairs.size()) {
      free.reset();
    } else {
      for (unsigned i = 0; i < n; ++i) {
        const auto u = static_cast<unsigned char>(pairs[i]);
        if (info[i].codepoint == item.freeGlyph[u] && info[i].cluster == i && position[i].x_advance == advance[u] &&
            !position[i].x_offset && !position[i].y_offset && !position[i].y_advance)
          continue;
        for (unsigned j = i > 0 ? i - 1 : 0; j <= i + 1 && j < n; ++j)
          free[static_cast<unsigned char>(pairs[j])] = false;
      }
    }
  }
  for (std::size_t c = 0; c < free.size(); ++c)
    if (free[c]) item.freeWidth[c] = f.round ? PANGO_UNITS_ROUND(advance[c]) : advance[c];
  item.free = free;
  hb_set_destroy(mentioned);
  hb_set_destroy(lookups);
  hb_shape_plan_destroy(plan);
}

void LineShaper::shapeWithHarfBuzz(const FontFace& f, const ScriptItem& item, std::string_view text) {
  // The buffer as pango sets it for an item that is a whole paragraph.
  hb_buffer_t* buffer = buffer_->buffer;
  hb_buffer_clear_contents(buffer);
  hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer, item.script);
  hb_buffer_set_language(buffer, item.language);
  hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
  hb_buffer_set_flags(buffer, static_cast<hb_buffer_flags_t>(HB_BUFFER_FLAG_BOT | HB_BUFFER_FLAG_EOT));
  hb_buffer_set_invisible_glyph(buffer, PANGO_GLYPH_EMPTY);
  hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  hb_shape(f.hbFont, buffer, f.features, f.featureCount);
}

LineShaper::Entry* LineShaper::buildDirect(Generation& into, std::string_view text, std::size_t font,
                                           std::uint64_t hash) {
  FontFace& f = face(font);
  if (!f.direct) return nullptr;
  // Every character allowed and drawn by the font; a Latin letter makes the
  // item Latin, else it is of the common script.
  bool latin = false, freeLatin = true, freeCommon = true;
  int chars = 0;
  for (std::size_t i = 0; i < text.size(); ++chars) {
    bool malformed = false;
    const char32_t c = text::nextCodePoint(text, i, &malformed);
    const std::size_t at = coverageIndex(c);
    if (malformed || at == SIZE_MAX) return nullptr;
    std::uint8_t& known = f.coverage[at];
    if (known == kUnknown) {
      hb_codepoint_t glyph = 0;
      const GUnicodeScript script = g_unichar_get_script(c);
      if (!pango_font_has_char(f.latin.font, c) || !hb_font_get_nominal_glyph(f.hbFont, c, &glyph))
        known = kMissing;
      else if (script == G_UNICODE_SCRIPT_LATIN)
        known = kLatin;
      else if (script == G_UNICODE_SCRIPT_COMMON)
        known = kCommon;
      else
        known = kMissing;
    }
    if (known == kMissing) return nullptr;
    latin = latin || known == kLatin;
    freeLatin = freeLatin && c < 128 && f.latin.free[c];
    freeCommon = freeCommon && c < 128 && f.common.free[c];
  }
  const ScriptItem& item = latin ? f.latin : f.common;

  // Characters no rule touches are their glyphs side by side; any other
  // text goes through HarfBuzz.
  const bool free = latin ? freeLatin : freeCommon;
  unsigned n = free ? static_cast<unsigned>(text.size()) : 0;
  const hb_glyph_info_t* infos = nullptr;
  const hb_glyph_position_t* positions = nullptr;
  if (!free) {
    shapeWithHarfBuzz(f, item, text);
    infos = hb_buffer_get_glyph_infos(buffer_->buffer, &n);
    positions = hb_buffer_get_glyph_positions(buffer_->buffer, nullptr);
  }

  // One block: the entry, its one run (list, start, glyph item, item, glyph
  // string, glyphs, clusters), then the text.
  const std::size_t runList = alignUp(sizeof(Entry));
  const std::size_t runStart = runList + alignUp(sizeof(PangoGlyphItem*));
  const std::size_t glyphItem = runStart + alignUp(sizeof(int));
  const std::size_t itemAt = glyphItem + alignUp(sizeof(PangoGlyphItem));
  const std::size_t stringAt = itemAt + alignUp(sizeof(PangoItem));
  const std::size_t glyphsAt = stringAt + alignUp(sizeof(PangoGlyphString));
  const std::size_t clustersAt = glyphsAt + alignUp(n * sizeof(PangoGlyphInfo));
  const std::size_t textAt = clustersAt + alignUp(n * sizeof(int));
  const std::size_t size = textAt + text.size();
  auto* base = static_cast<std::byte*>(into.arena.allocate(size));
  auto* e = new (base) Entry;
  auto* runs = new (base + runList) PangoGlyphItem*;
  auto* x = new (base + runStart) int(0);
  auto* run = new (base + glyphItem) PangoGlyphItem{};
  auto* pangoItem = new (base + itemAt) PangoItem{};
  auto* glyphString = new (base + stringAt) PangoGlyphString{};
  auto* glyphs = reinterpret_cast<PangoGlyphInfo*>(base + glyphsAt);
  auto* clusters = reinterpret_cast<int*>(base + clustersAt);
  char* bytes = reinterpret_cast<char*>(base + textAt);
  if (!text.empty()) std::memcpy(bytes, text.data(), text.size());

  int width = 0, lastCluster = -1;
  for (unsigned i = 0; i < n && free; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    PangoGlyphInfo& g = *new (glyphs + i) PangoGlyphInfo{};
    g.glyph = item.freeGlyph[c];
    g.geometry.width = item.freeWidth[c];
    g.attr.is_cluster_start = 1;
    clusters[i] = static_cast<int>(i);
    width += g.geometry.width;
  }
  for (unsigned i = 0; i < n && !free; ++i) {
    PangoGlyphInfo& g = *new (glyphs + i) PangoGlyphInfo{};
    g.glyph = infos[i].codepoint;
    clusters[i] = static_cast<int>(infos[i].cluster);
    g.attr.is_cluster_start = clusters[i] != lastCluster;
    lastCluster = clusters[i];
    g.geometry.width = positions[i].x_advance;
    g.geometry.x_offset = positions[i].x_offset;
    g.geometry.y_offset = -positions[i].y_offset;
    if (g.geometry.width < 0) {
      g.geometry.width = -g.geometry.width;
      g.geometry.x_offset += g.geometry.width;
    }
    if (f.round) {
      g.geometry.width = PANGO_UNITS_ROUND(g.geometry.width);
      if (f.roundAll) {
        g.geometry.x_offset = PANGO_UNITS_ROUND(g.geometry.x_offset);
        g.geometry.y_offset = PANGO_UNITS_ROUND(g.geometry.y_offset);
      }
    }
    width += g.geometry.width;
  }
  glyphString->num_glyphs = static_cast<int>(n);
  glyphString->glyphs = glyphs;
  glyphString->log_clusters = clusters;
  glyphString->space = static_cast<int>(n);
  pangoItem->offset = 0;
  pangoItem->length = static_cast<int>(text.size());
  pangoItem->num_chars = chars;
  pangoItem->analysis.font = item.font;
  pangoItem->analysis.level = 0;
  pangoItem->analysis.gravity = PANGO_GRAVITY_SOUTH;
  pangoItem->analysis.script = static_cast<guint8>(item.pangoScript);
  pangoItem->analysis.language = item.pangoLanguage;
  run->item = pangoItem;
  run->glyphs = glyphString;
  *runs = run;

  e->hash = hash;
  e->font = static_cast<std::uint32_t>(font);
  e->size = static_cast<std::uint32_t>(size);
  e->line.text = std::string_view(bytes, text.size());
  if (n) {
    e->line.runs = std::span<PangoGlyphItem* const>(runs, 1);
    e->line.runX = std::span<const int>(x, 1);
  }
  e->line.width = width;
  e->line.height = text.empty() ? f.emptyHeight : f.height;
  e->line.baseline = text.empty() ? f.emptyBaseline : f.baseline;
  e->line.plain = true;
  e->line.shaping = free ? ShapedLine::Shaping::SideBySide : ShapedLine::Shaping::HarfBuzz;
  return e;
}

LineShaper::Entry* LineShaper::buildWithLayout(Generation& into, std::string_view text, std::size_t font,
                                               std::uint64_t hash) {
  PangoLayout* layout = layout_;
  pango_layout_set_font_description(layout, fonts_.at(font));
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  pango_layout_set_width(layout, -1);
  pango_layout_set_height(layout, -1);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
  pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
  int width = 0, height = 0;
  pango_layout_get_size(layout, &width, &height);
  bool plain = pango_layout_get_line_count(layout) == 1 && pango_layout_get_unknown_glyphs_count(layout) == 0;
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) plain = false;
  PangoLayoutLine* first = pango_layout_get_line_readonly(layout, 0);
  const std::size_t count = plain ? g_slist_length(first->runs) : 0;

  const std::size_t runList = alignUp(sizeof(Entry));
  const std::size_t runStart = runList + alignUp(count * sizeof(PangoGlyphItem*));
  const std::size_t textAt = runStart + alignUp(count * sizeof(int));
  const std::size_t size = textAt + text.size();
  auto* base = static_cast<std::byte*>(into.arena.allocate(size));
  auto* e = new (base) Entry;
  auto* runs = reinterpret_cast<PangoGlyphItem**>(base + runList);
  auto* runX = reinterpret_cast<int*>(base + runStart);
  char* bytes = reinterpret_cast<char*>(base + textAt);
  if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
  int x = 0;
  std::size_t i = 0;
  for (GSList* l = plain ? first->runs : nullptr; l; l = l->next, ++i) {
    auto* run = static_cast<PangoGlyphItem*>(l->data);
    if (run->item->analysis.level % 2) plain = false;  // right to left
    runs[i] = pango_glyph_item_copy(run);
    into.owned.push_back(runs[i]);
    runX[i] = x;
    x += pango_glyph_string_get_width(run->glyphs);
  }
  e->hash = hash;
  e->font = static_cast<std::uint32_t>(font);
  e->size = static_cast<std::uint32_t>(size);
  e->pangoRuns = true;
  e->line.text = std::string_view(bytes, text.size());
  e->line.runs = std::span<PangoGlyphItem* const>(runs, count);
  e->line.runX = std::span<const int>(runX, count);
  e->line.width = width;
  e->line.height = height;
  e->line.baseline = pango_layout_get_baseline(layout);
  e->line.plain = plain;
  return e;
}

LineShaper::Entry* LineShaper::copyInto(Generation& into, const Entry& from) {
  auto* base = static_cast<std::byte*>(into.arena.allocate(from.size));
  const auto* old = reinterpret_cast<const std::byte*>(&from);
  std::memcpy(base, old, from.size);
  // Pointers into the old block point to the same place in the new one.
  auto moved = [&](auto* p) {
    using T = std::remove_cv_t<std::remove_pointer_t<decltype(p)>>;
    return reinterpret_cast<T*>(base + (reinterpret_cast<const std::byte*>(p) - old));
  };
  auto* e = reinterpret_cast<Entry*>(base);
  e->line.text = std::string_view(moved(from.line.text.data()), from.line.text.size());
  if (!from.line.runs.empty()) {
    PangoGlyphItem** runs = moved(from.line.runs.data());
    e->line.runs = std::span<PangoGlyphItem* const>(runs, from.line.runs.size());
    e->line.runX = std::span<const int>(moved(from.line.runX.data()), from.line.runX.size());
    for (std::size_t i = 0; i < from.line.runs.size(); ++i) {
      if (from.pangoRuns) {
        // The older generation frees its own copies.
        runs[i] = pango_glyph_item_copy(from.line.runs[i]);
        into.owned.push_back(runs[i]);
      } else {
        PangoGlyphItem* run = runs[i] = moved(from.line.runs[i]);
        run->item = moved(run->item);
        run->glyphs = moved(run->glyphs);
        run->glyphs->glyphs = moved(run->glyphs->glyphs);
        run->glyphs->log_clusters = moved(run->glyphs->log_clusters);
      }
    }
  }
  return e;
}

const ShapedLine& LineShaper::shaped(std::string_view text, std::size_t font) {
  // A full generation turns before the lookup, so that a line found in the
  // older one is copied while that one still holds it.
  if (current_->full()) {
    std::swap(current_, older_);
    current_->clear();
  }
  const std::uint64_t hash = hashOf(text, font);
  if (Entry* e = current_->find(hash, font, text)) return e->line;
  Entry* e = older_->find(hash, font, text);
  if (e)
    e = copyInto(*current_, *e);
  else if (!(e = buildDirect(*current_, text, font, hash)))
    e = buildWithLayout(*current_, text, font, hash);
  current_->insert(e);
  return e->line;
}

const ShapedLine* LineShaper::shapeDirect(std::string_view text, std::size_t font) {
  face(font);
  scratch_->clear();
  Entry* e = buildDirect(*scratch_, text, font, 0);
  return e ? &e->line : nullptr;
}

const ShapedLine& LineShaper::shapeWithLayout(std::string_view text, std::size_t font) {
  scratch_->clear();
  return buildWithLayout(*scratch_, text, font, 0)->line;
}

}  // namespace orva::report
