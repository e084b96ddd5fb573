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
// Write errors of the file (base::FileWriteError) come out of the call that
// wrote; the owner then discards the file. One thread uses a document.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/CommittedFile.h"

typedef struct hb_face_t hb_face_t;
typedef struct hb_font_t hb_font_t;

namespace orva::report {

// Appends v with at most three decimals ("12.5", "-0.125", "3"): fixed
// point, no locale, no printf.
void appendPdfNumber(std::string& out, double v);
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

  // Ends a page with that content stream (compressed here).
  void page(std::string_view content);
  int pages() const { return static_cast<int>(pages_.size()); }

  // Writes the fonts, the resources, the page tree, the information and
  // the cross-reference table. The file is complete afterwards.
  void finish();

 private:
  struct Font;
  struct Deflater;
  int reserve();
  void begin(int object);
  void stream(int object, std::string dictionary, std::string_view data, bool compress);
  void put(std::string_view bytes);
  void writeFont(Font& font);

  base::CommittedFile& file_;
  std::uint64_t offset_ = 0;
  std::vector<std::uint64_t> offsets_;  // by object number - 1
  std::string mediaBox_;
  Metadata metadata_;
  int resources_ = 0, pageTree_ = 0;
  std::vector<int> pages_;
  std::vector<std::unique_ptr<Font>> fonts_;
  std::unordered_map<hb_face_t*, std::size_t> fontOfFace_;
  std::vector<std::pair<std::string, int>> images_;  // name, object
  std::string scratch_;
  std::unique_ptr<Deflater> deflater_;
  std::string packed_;  // the last stream compressed
};

}  // namespace orva::report
