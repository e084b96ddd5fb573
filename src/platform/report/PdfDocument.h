// The PDF file of a report, written as it is drawn: pages' content streams,
// embedded fonts (TrueType or OpenType subsets keeping their glyph ids, as
// Type0 fonts with Identity-H encoding, widths and a ToUnicode map), PNG
// pictures as image objects (once per picture) and the document information.
// Private to the report engine; PdfCanvas draws through it.
//
// Objects go to the file as soon as they are complete: a page's content
// stream when the page ends, a picture when first drawn. What stays until
// finish() is the file offset of each object, the pages' object numbers and
// per font the glyphs used (with the text each stands for), so that memory
// does not grow with the pages. Fonts, the shared resources, the page tree
// and the cross-reference table are written by finish().
//
// Threading: one thread calls a document. The document owns one writer
// thread of its own, which compresses the finished objects and writes them
// to the file in order, so that drawing the next page and packing the last
// one use two cores. At most a few objects wait for it (page() waits for
// room), which bounds the memory to a few pages. The writer thread is the
// only one that touches the file until finish() has waited for it; the
// destructor stops it (dropping what still waits) and joins it on every
// path.
//
// Errors: a failure of the writer thread (base::FileWriteError for a write
// or compression error, or any other exception) comes out of the next call
// that queues an object (page(), image()) or of finish(), after the thread
// has ended; the owner then discards the file. The document is unusable
// afterwards: every later call throws the same error.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/CommittedFile.h"

typedef struct hb_face_t hb_face_t;
typedef struct hb_font_t hb_font_t;

namespace orva::report {

// v in thousandths, rounded half away from zero, without a library call:
// the difference between a double and its truncation is exact. A value out
// of range (or not a number) gives 0 instead of an undefined conversion.
inline long long pdfThousandths(double v) {
  const double scaled = v * 1000;
  if (!(scaled > -9e18 && scaled < 9e18)) return 0;
  long long n = static_cast<long long>(scaled);
  const double rest = scaled - static_cast<double>(n);
  if (rest >= 0.5) ++n;
  if (rest <= -0.5) --n;
  return n;
}
// Appends v with at most three decimals ("12.5", "-0.125", "3"): fixed
// point, no locale, no printf.
void appendPdfNumber(std::string& out, double v);
// Appends v thousandths as a number with at most three decimals (12500 ->
// "12.5"), for values already in fixed point.
void appendPdfMilli(std::string& out, long long thousandths);
// Appends an integer in decimal.
void appendPdfInt(std::string& out, long long v);
// The same written at `at`, which has room for 24 characters; they return
// the end of what they wrote.
char* writePdfInt(char* at, long long v);
char* writePdfMilli(char* at, long long thousandths);
// Appends UTF-8 text as UTF-16BE hex digits (pairs past U+FFFF), the form
// of text in hex strings.
void appendPdfUtf16Hex(std::string& out, std::string_view utf8);

class PdfDocument {
 public:
  struct Metadata {
    std::string title, author, subject, creator, keywords;
  };

  // Writes the header to `file` (which the caller owns and commits).
  PdfDocument(base::CommittedFile& file, double widthPt, double heightPt, Metadata metadata);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // A font face used by the pages: its index for glyph() and fontName().
  // The face is referenced, not copied.
  std::size_t font(hb_face_t* face);
  // Resource name of that font in content streams ("F1").
  const std::string& fontName(std::size_t font) const;
  // Marks glyph `gid` of the font used and returns its advance in the
  // units of the content stream (thousandths of the font size). `text` is
  // what the glyph stands for; the first text given for a glyph is the one
  // read back from it. Returns whether the glyph reads back as `text`.
  int glyph(std::size_t font, std::uint32_t gid, std::string_view text, bool* readsAs = nullptr);
  // Glyph id of a character in the font (0 when the font lacks it).
  std::uint32_t glyphOf(std::size_t font, std::uint32_t codepoint) const;

  // An RGBA picture (8 bits per channel, not premultiplied, rows top down),
  // written now as an image object; returns its resource name ("Im1").
  std::string image(const std::vector<unsigned char>& rgba, int width, int height);

  // Ends a page with that content stream: takes its bytes (compressed and
  // written by the writer thread) and leaves in `content` an empty buffer,
  // whose capacity comes from a page already written, for the next page.
  void page(std::string& content);
  int pages() const { return static_cast<int>(pages_.size()); }

  // Writes the fonts, the resources, the page tree, the information and
  // the cross-reference table, and waits for the writer thread. The file is
  // complete afterwards.
  void finish();

 private:
  struct Font;
  struct Piece;
  class Writer;
  int reserve();
  // Queues an object whose body (dictionary and "endobj") is `body`.
  void object(int number, std::string body);
  // Queues a stream object; `dictionary` holds its entries besides
  // /Filter and /Length.
  void stream(int number, std::string dictionary, std::string data, bool compress);
  void writeFont(Font& font);

  base::CommittedFile& file_;
  int objects_ = 0;  // object numbers handed out
  std::string mediaBox_;
  Metadata metadata_;
  int resources_ = 0, pageTree_ = 0;
  std::vector<int> pages_;
  std::vector<std::unique_ptr<Font>> fonts_;
  std::unordered_map<hb_face_t*, std::size_t> fontOfFace_;
  std::vector<std::pair<std::string, int>> images_;  // name, object
  std::unique_ptr<Writer> writer_;                   // last: stopped and joined first
};

}  // namespace orva::report
