#include "platform/report/PdfDocument.h"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>
#include <pthread.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "platform/base/Text.h"

namespace orva::report {

namespace {

// zlib's level for content streams, fonts and pictures. Measured on a
// 60,000-row report: level 6 packs it to 14.0 MB in about a fifth of the
// document's time, level 3 to 15.6 MB (+12 %) in about two thirds of that,
// level 1 to 17.7 MB (+26 %).
constexpr int kDeflateLevel = 3;

constexpr char kHex[] = "0123456789ABCDEF";

void appendHex4(std::string& out, unsigned v) {
  out += kHex[(v >> 12) & 15];
  out += kHex[(v >> 8) & 15];
  out += kHex[(v >> 4) & 15];
  out += kHex[v & 15];
}

// "00" to "99": two digits per division.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes u in decimal ending just before `end`; returns where it starts.
char* decimalBefore(char* end, unsigned long long u) {
  while (u >= 100) {
    const unsigned pair = static_cast<unsigned>(u % 100) * 2;
    u /= 100;
    *--end = kDigitPairs[pair + 1];
    *--end = kDigitPairs[pair];
  }
  if (u >= 10) {
    *--end = kDigitPairs[u * 2 + 1];
    *--end = kDigitPairs[u * 2];
  } else {
    *--end = static_cast<char>('0' + u);
  }
  return end;
}

// Whether two short texts are equal (a glyph stands for one or two
// characters), without a library call for them.
bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

unsigned long long magnitude(long long v) {
  return v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
}

// Writes u's decimal digits at `at`; returns the end. Most numbers of a
// page have one or two digits.
char* writeDigits(char* at, unsigned long long u) {
  if (u < 10) {
    *at++ = static_cast<char>('0' + u);
  } else if (u < 100) {
    *at++ = kDigitPairs[u * 2];
    *at++ = kDigitPairs[u * 2 + 1];
  } else {
    char buf[20];
    for (char* p = decimalBefore(buf + sizeof buf, u); p < buf + sizeof buf; ++p) *at++ = *p;
  }
  return at;
}

void appendInt(std::string& out, long long v) {
  char buf[24];
  out.append(buf, static_cast<std::size_t>(writePdfInt(buf, v) - buf));
}

// A text string of the document information: UTF-16BE with its mark.
std::string textString(std::string_view text) {
  std::string out = "<FEFF";
  appendPdfUtf16Hex(out, text);
  out += '>';
  return out;
}

std::string pdfDate(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "(D:%Y%m%d%H%M%SZ)", &tm);
  return buf;
}

// A font's PostScript name with only the characters a PDF name keeps plain.
std::string postScriptName(hb_face_t* face) {
  char buf[128];
  unsigned size = sizeof buf;
  std::string name;
  if (hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size, buf) > 0)
    for (const char* p = buf; *p; ++p)
      if (*p > 0x20 && *p < 0x7f && !std::strchr("()<>[]{}/%#", *p)) name += *p;
  return name.empty() ? "Font" : name;
}

struct Blob {
  explicit Blob(hb_blob_t* b) : blob(b) {}
  ~Blob() { hb_blob_destroy(blob); }
  std::string_view bytes() const {
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    return {data, length};
  }
  hb_blob_t* blob;
};

int readInt16(std::string_view table, std::size_t at) {
  if (at + 2 > table.size()) return 0;
  return static_cast<std::int16_t>((static_cast<unsigned char>(table[at]) << 8) |
                                   static_cast<unsigned char>(table[at + 1]));
}

}  // namespace

void appendPdfUtf16Hex(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = text::nextCodePoint(text, i);
    if (c > 0xFFFF) {
      c -= 0x10000;
      appendHex4(out, 0xD800 + static_cast<unsigned>(c >> 10));
      appendHex4(out, 0xDC00 + static_cast<unsigned>(c & 0x3FF));
    } else {
      appendHex4(out, static_cast<unsigned>(c));
    }
  }
}

void appendPdfInt(std::string& out, long long v) {
  appendInt(out, v);
}

char* writePdfInt(char* at, long long v) {
  if (v < 0) *at++ = '-';
  return writeDigits(at, magnitude(v));
}

char* writePdfMilli(char* at, long long thousandths) {
  if (thousandths < 0) *at++ = '-';
  const unsigned long long u = magnitude(thousandths);
  at = writeDigits(at, u / 1000);
  // The decimals without trailing zeros.
  if (unsigned frac = static_cast<unsigned>(u % 1000)) {
    *at++ = '.';
    *at++ = static_cast<char>('0' + frac / 100);
    frac %= 100;
    if (frac) {
      *at++ = kDigitPairs[frac * 2];
      if (frac % 10) *at++ = kDigitPairs[frac * 2 + 1];
    }
  }
  return at;
}

void appendPdfMilli(std::string& out, long long thousandths) {
  char buf[32];
  out.append(buf, static_cast<std::size_t>(writePdfMilli(buf, thousandths) - buf));
}

void appendPdfNumber(std::string& out, double v) {
  appendPdfMilli(out, pdfThousandths(v));
}

namespace {

// One zlib stream reused for every object: setting one up allocates and
// clears a quarter megabyte, too much to do per page.
struct Deflater {
  z_stream z{};
  bool ready = false;
  Deflater() { ready = deflateInit(&z, kDeflateLevel) == Z_OK; }
  ~Deflater() {
    if (ready) deflateEnd(&z);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  void pack(std::string_view data, std::string& out) {
    if (!ready || deflateReset(&z) != Z_OK) throw base::FileWriteError("No se pudo comprimir el contenido del PDF.", 0);
    out.resize(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
      throw base::FileWriteError("No se pudo comprimir el contenido del PDF.", 0);
    out.resize(out.size() - z.avail_out);
  }
};

}  // namespace

// One object (or bytes outside any object, as the header) to write.
struct PdfDocument::Piece {
  int object = 0;          // 0: bytes outside any object
  bool stream = false;     // `data` is a stream's bytes
  bool compress = false;   // deflated on the writer thread
  std::string dictionary;  // a stream's entries besides /Filter and /Length
  std::string data;        // the stream, or the object's body after "N 0 obj"
};

// The writer thread: takes pieces in order, compresses the streams that ask
// for it, writes them to the file and notes each object's offset. The
// queue's lock guards queue_, spares_, closing_, stopping_ and error_; the
// deflater, the offsets and the file belong to the thread until it has been
// joined.
class PdfDocument::Writer {
 public:
  explicit Writer(base::CommittedFile& file) : file_(file), thread_([this] { run(); }) {
    // Named for profiles and thread lists; a failure changes nothing else.
    pthread_setname_np(thread_.native_handle(), "pdf-writer");
  }
  ~Writer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Queues a piece, waiting while the queue is full. Throws the thread's
  // failure (once the thread has ended).
  void push(Piece piece) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return error_ || queue_.size() < kMaxQueued; });
    if (error_) {
      const std::exception_ptr error = error_;
      lock.unlock();
      if (thread_.joinable()) thread_.join();
      std::rethrow_exception(error);
    }
    queue_.push_back(std::move(piece));
    lock.unlock();
    work_.notify_one();
  }

  // Waits until every piece is written and ends the thread. Throws its
  // failure. The file and offsets() are the caller's afterwards.
  void drain() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    work_.notify_one();
    if (thread_.joinable()) thread_.join();
    if (error_) std::rethrow_exception(error_);
  }

  // An empty buffer with the capacity of a piece already written, if any.
  std::string spare() {
    std::lock_guard lock(mutex_);
    if (spares_.empty()) return {};
    std::string s = std::move(spares_.back());
    spares_.pop_back();
    return s;
  }

  // After drain(): offsets by object number - 1 (0 for objects never
  // written), and the offset where the file ends.
  const std::vector<std::uint64_t>& offsets() const { return offsets_; }
  std::uint64_t end() const { return offset_; }

 private:
  // Pieces waiting for the thread: with a page's content stream and its
  // page object per page, a few pages.
  static constexpr std::size_t kMaxQueued = 8;

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return stopping_ || closing_ || !queue_.empty(); });
      // Stopped: the file is being discarded, what still waits is dropped.
      if (stopping_ || queue_.empty()) return;
      Piece piece = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      room_.notify_one();
      try {
        write(piece);
      } catch (...) {
        // Handed to the drawing thread, which ends the document with it.
        lock.lock();
        error_ = std::current_exception();
        lock.unlock();
        room_.notify_all();
        return;
      }
      piece.data.clear();
      lock.lock();
      if (piece.data.capacity() > 0 && spares_.size() < kMaxQueued) spares_.push_back(std::move(piece.data));
    }
  }

  void put(std::string_view bytes) {
    file_.write(bytes);
    offset_ += bytes.size();
  }

  void write(Piece& piece) {
    std::string_view data = piece.data;
    if (piece.stream && piece.compress) {
      deflater_.pack(data, packed_);
      data = packed_;
      piece.dictionary += "/Filter/FlateDecode";
    }
    if (piece.object > 0) {
      const auto index = static_cast<std::size_t>(piece.object - 1);
      if (offsets_.size() <= index) offsets_.resize(index + 1, 0);
      offsets_[index] = offset_;
      head_.clear();
      appendInt(head_, piece.object);
      head_ += " 0 obj\n";
    } else {
      head_.clear();
    }
    if (piece.stream) {
      head_ += "<<";
      head_ += piece.dictionary;
      head_ += "/Length ";
      appendInt(head_, static_cast<long long>(data.size()));
      head_ += ">>\nstream\n";
      put(head_);
      put(data);
      put("\nendstream\nendobj\n");
    } else {
      if (!head_.empty()) put(head_);
      put(data);
    }
  }

  base::CommittedFile& file_;
  std::mutex mutex_;
  std::condition_variable work_, room_;
  std::deque<Piece> queue_;
  std::vector<std::string> spares_;
  bool closing_ = false, stopping_ = false;
  std::exception_ptr error_;
  // The thread's own.
  Deflater deflater_;
  std::string packed_, head_;
  std::vector<std::uint64_t> offsets_;
  std::uint64_t offset_ = 0;
  std::thread thread_;  // last: starts once the rest is built
};

struct PdfDocument::Font {
  hb_face_t* face = nullptr;
  hb_font_t* metrics = nullptr;  // at the face's own units
  unsigned unitsPerEm = 1000;
  int object = 0;
  std::string name;
  std::vector<int> advance;  // thousandths of an em; kUnused until drawn
  std::vector<std::string> text;
  static constexpr int kUnused = -0x7fffffff;
  ~Font() {
    hb_font_destroy(metrics);
    hb_face_destroy(face);
  }
};

PdfDocument::PdfDocument(base::CommittedFile& file, double widthPt, double heightPt, Metadata metadata)
    : file_(file), metadata_(std::move(metadata)) {
  mediaBox_ = "[0 0 ";
  appendPdfNumber(mediaBox_, widthPt);
  mediaBox_ += ' ';
  appendPdfNumber(mediaBox_, heightPt);
  mediaBox_ += ']';
  resources_ = reserve();
  pageTree_ = reserve();
  writer_ = std::make_unique<Writer>(file_);
  writer_->push(Piece{0, false, false, {}, "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n"});
}

PdfDocument::~PdfDocument() = default;

int PdfDocument::reserve() {
  return ++objects_;
}

void PdfDocument::object(int number, std::string body) {
  writer_->push(Piece{number, false, false, {}, std::move(body)});
}

void PdfDocument::stream(int number, std::string dictionary, std::string data, bool compress) {
  writer_->push(Piece{number, true, compress, std::move(dictionary), std::move(data)});
}

std::size_t PdfDocument::font(hb_face_t* face) {
  auto it = fontOfFace_.find(face);
  if (it != fontOfFace_.end()) return it->second;
  auto f = std::make_unique<Font>();
  f->face = hb_face_reference(face);
  f->metrics = hb_font_create(face);
  f->unitsPerEm = std::max(1u, hb_face_get_upem(face));
  f->object = reserve();
  f->name = "F" + std::to_string(fonts_.size() + 1);
  const unsigned glyphs = hb_face_get_glyph_count(face);
  f->advance.assign(glyphs, Font::kUnused);
  f->text.resize(glyphs);
  fonts_.push_back(std::move(f));
  fontOfFace_.emplace(face, fonts_.size() - 1);
  return fonts_.size() - 1;
}

const std::string& PdfDocument::fontName(std::size_t font) const {
  return fonts_.at(font)->name;
}

int PdfDocument::glyph(std::size_t font, std::uint32_t gid, std::string_view text, bool* readsAs) {
  Font& f = *fonts_[font];
  if (gid >= f.advance.size()) gid = 0;
  int& advance = f.advance[gid];
  if (advance == Font::kUnused) {
    const hb_position_t units = hb_font_get_glyph_h_advance(f.metrics, gid);
    advance = static_cast<int>(std::lround(static_cast<double>(units) * 1000 / f.unitsPerEm));
    f.text[gid] = text;
  } else if (f.text[gid].empty() && !text.empty()) {
    f.text[gid] = text;
  }
  if (readsAs) *readsAs = sameText(f.text[gid], text);
  return advance;
}

std::uint32_t PdfDocument::glyphOf(std::size_t font, std::uint32_t codepoint) const {
  hb_codepoint_t gid = 0;
  return hb_font_get_nominal_glyph(fonts_[font]->metrics, codepoint, &gid) ? gid : 0;
}

std::string PdfDocument::image(const std::vector<unsigned char>& rgba, int width, int height) {
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::string rgb, alpha;
  rgb.reserve(pixels * 3);
  bool opaque = true;
  for (std::size_t i = 0; i < pixels; ++i) {
    rgb.append(reinterpret_cast<const char*>(&rgba[i * 4]), 3);
    opaque = opaque && rgba[i * 4 + 3] == 255;
  }
  std::string size = "/Width " + std::to_string(width) + "/Height " + std::to_string(height);
  int mask = 0;
  if (!opaque) {
    alpha.reserve(pixels);
    for (std::size_t i = 0; i < pixels; ++i) alpha += static_cast<char>(rgba[i * 4 + 3]);
    mask = reserve();
    stream(mask, "/Type/XObject/Subtype/Image" + size + "/ColorSpace/DeviceGray/BitsPerComponent 8", std::move(alpha),
           true);
  }
  const int object = reserve();
  std::string dictionary = "/Type/XObject/Subtype/Image" + size + "/ColorSpace/DeviceRGB/BitsPerComponent 8";
  if (mask) dictionary += "/SMask " + std::to_string(mask) + " 0 R";
  stream(object, std::move(dictionary), std::move(rgb), true);
  std::string name = "Im" + std::to_string(images_.size() + 1);
  images_.emplace_back(name, object);
  return name;
}

void PdfDocument::page(std::string& content) {
  const int contents = reserve();
  const int page = reserve();
  std::string body = "<</Type/Page/Parent ";
  appendInt(body, pageTree_);
  body += " 0 R/MediaBox ";
  body += mediaBox_;
  body += "/Resources ";
  appendInt(body, resources_);
  body += " 0 R/Contents ";
  appendInt(body, contents);
  body += " 0 R>>\nendobj\n";
  std::string next = writer_->spare();
  std::swap(next, content);
  stream(contents, {}, std::move(next), true);
  object(page, std::move(body));
  pages_.push_back(page);
}

void PdfDocument::writeFont(Font& f) {
  // Subset name tag: six capitals, different per font of the document.
  std::string tag = "AAAAAA+";
  for (std::size_t i = 0, n = static_cast<std::size_t>(f.object); i < 6; ++i, n /= 26)
    tag[5 - i] = static_cast<char>('A' + n % 26);
  const std::string baseFont = tag + postScriptName(f.face);

  // The glyphs used, keeping their ids so that the content streams need no
  // renumbering; the whole face when the subsetter refuses it.
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  hb_face_t* subset = nullptr;
  if (input) {
    hb_set_t* glyphs = hb_subset_input_glyph_set(input);
    hb_set_add(glyphs, 0);
    for (std::size_t g = 0; g < f.advance.size(); ++g)
      if (f.advance[g] != Font::kUnused) hb_set_add(glyphs, static_cast<hb_codepoint_t>(g));
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS);
    subset = hb_subset_or_fail(f.face, input);
    hb_subset_input_destroy(input);
  }
  Blob program(subset ? hb_face_reference_blob(subset) : hb_face_reference_blob(f.face));
  const bool trueType = Blob(hb_face_reference_table(f.face, HB_TAG('g', 'l', 'y', 'f'))).bytes().size() > 0;
  if (subset) hb_face_destroy(subset);

  const int cidFont = reserve(), descriptor = reserve(), fontFile = reserve(), toUnicode = reserve();
  stream(fontFile, trueType ? "" : "/Subtype/OpenType", std::string(program.bytes()), true);

  const double scale = 1000.0 / f.unitsPerEm;
  auto scaled = [&](double units) { return static_cast<long long>(std::lround(units * scale)); };
  Blob head(hb_face_reference_table(f.face, HB_TAG('h', 'e', 'a', 'd')));
  hb_font_extents_t extents{};
  hb_font_get_h_extents(f.metrics, &extents);
  hb_position_t capHeight = 0;
  if (!hb_ot_metrics_get_position(f.metrics, HB_OT_METRICS_TAG_CAP_HEIGHT, &capHeight)) capHeight = extents.ascender;
  std::string d = "<</Type/FontDescriptor/FontName/" + baseFont + "/Flags 4/FontBBox[";
  for (std::size_t at : {36u, 38u, 40u, 42u}) {
    appendInt(d, scaled(readInt16(head.bytes(), at)));
    d += at == 42 ? "]" : " ";
  }
  d += "/ItalicAngle 0/Ascent ";
  appendInt(d, scaled(extents.ascender));
  d += "/Descent ";
  appendInt(d, scaled(extents.descender));
  d += "/CapHeight ";
  appendInt(d, scaled(capHeight));
  d += "/StemV 80/";
  d += trueType ? "FontFile2 " : "FontFile3 ";
  appendInt(d, fontFile);
  d += " 0 R>>\nendobj\n";
  object(descriptor, std::move(d));

  // Widths of the glyphs used, in runs of consecutive ids.
  std::string w = "<</Type/Font/Subtype/";
  w += trueType ? "CIDFontType2" : "CIDFontType0";
  w += "/BaseFont/" + baseFont + "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>/FontDescriptor ";
  appendInt(w, descriptor);
  w += " 0 R";
  if (trueType) w += "/CIDToGIDMap/Identity";
  w += "/DW 0/W[";
  for (std::size_t g = 0; g < f.advance.size();) {
    if (f.advance[g] == Font::kUnused) {
      ++g;
      continue;
    }
    appendInt(w, static_cast<long long>(g));
    w += '[';
    for (bool first = true; g < f.advance.size() && f.advance[g] != Font::kUnused; ++g, first = false) {
      if (!first) w += ' ';
      appendInt(w, f.advance[g]);
    }
    w += ']';
  }
  w += "]>>\nendobj\n";
  object(cidFont, std::move(w));

  // What each glyph reads back as, at most 100 entries per block.
  std::string cmap =
      "/CIDInit/ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n"
      "/CMapName/Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000><FFFF>\nendcodespacerange\n";
  std::vector<std::size_t> mapped;
  for (std::size_t g = 0; g < f.text.size(); ++g)
    if (f.advance[g] != Font::kUnused && !f.text[g].empty()) mapped.push_back(g);
  for (std::size_t i = 0; i < mapped.size(); i += 100) {
    const std::size_t n = std::min<std::size_t>(100, mapped.size() - i);
    appendInt(cmap, static_cast<long long>(n));
    cmap += " beginbfchar\n";
    for (std::size_t k = i; k < i + n; ++k) {
      cmap += '<';
      appendHex4(cmap, static_cast<unsigned>(mapped[k]));
      cmap += "><";
      appendPdfUtf16Hex(cmap, f.text[mapped[k]]);
      cmap += ">\n";
    }
    cmap += "endbfchar\n";
  }
  cmap += "endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend\n";
  stream(toUnicode, {}, std::move(cmap), true);

  std::string type0 = "<</Type/Font/Subtype/Type0/BaseFont/" + baseFont + "/Encoding/Identity-H/DescendantFonts[";
  appendInt(type0, cidFont);
  type0 += " 0 R]/ToUnicode ";
  appendInt(type0, toUnicode);
  type0 += " 0 R>>\nendobj\n";
  object(f.object, std::move(type0));
}

void PdfDocument::finish() {
  for (auto& f : fonts_) writeFont(*f);

  std::string r = "<</ProcSet[/PDF/Text/ImageB/ImageC]";
  if (!fonts_.empty()) {
    r += "/Font<<";
    for (auto& f : fonts_) r += "/" + f->name + " " + std::to_string(f->object) + " 0 R";
    r += ">>";
  }
  if (!images_.empty()) {
    r += "/XObject<<";
    for (auto& [name, object] : images_) r += "/" + name + " " + std::to_string(object) + " 0 R";
    r += ">>";
  }
  r += ">>\nendobj\n";
  object(resources_, std::move(r));

  std::string kids = "<</Type/Pages/Count " + std::to_string(pages_.size()) + "/Kids[";
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    if (i) kids += ' ';
    appendInt(kids, pages_[i]);
    kids += " 0 R";
  }
  kids += "]>>\nendobj\n";
  object(pageTree_, std::move(kids));

  const int catalog = reserve();
  object(catalog, "<</Type/Catalog/Pages " + std::to_string(pageTree_) + " 0 R>>\nendobj\n");

  const int info = reserve();
  std::string i = "<<";
  auto field = [&](const char* key, const std::string& value) {
    if (!value.empty()) i += std::string("/") + key + textString(value);
  };
  field("Title", metadata_.title);
  field("Author", metadata_.author);
  field("Subject", metadata_.subject);
  field("Creator", metadata_.creator);
  field("Keywords", metadata_.keywords);
  const std::string now = pdfDate(std::time(nullptr));
  i += "/CreationDate" + now + "/ModDate" + now + ">>\nendobj\n";
  object(info, std::move(i));

  // Every object is in the file once the writer thread is done; the file
  // is this thread's again.
  writer_->drain();
  std::vector<std::uint64_t> offsets = writer_->offsets();
  offsets.resize(static_cast<std::size_t>(objects_), 0);
  const std::uint64_t xref = writer_->end();
  std::string x = "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (std::uint64_t at : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(at));
    x += line;
  }
  std::random_device random;
  std::string id;
  for (int k = 0; k < 4; ++k) {
    const unsigned v = random();
    appendHex4(id, v >> 16);
    appendHex4(id, v & 0xffff);
  }
  x += "trailer\n<</Size " + std::to_string(offsets.size() + 1) + "/Root " + std::to_string(catalog) + " 0 R/Info " +
       std::to_string(info) + " 0 R/ID[<" + id + "><" + id + ">]>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  file_.write(x);
}

}  // namespace orva::report
