// Helpers for report tests: reading generated PDFs back with poppler's
// command-line tools, as words with their boxes and as pictures.
#pragma once

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace orva::report::test {

// Standard output of a shell command (arguments are test-controlled paths).
inline std::string commandOutput(const std::string& command) {
  std::string out;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

inline std::string pdfText(const std::string& pdf, int page = 0) {
  std::string range = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
  return commandOutput("pdftotext -layout" + range + " '" + pdf + "' - 2>&1");
}

inline std::string pdfInfo(const std::string& pdf) {
  return commandOutput("pdfinfo '" + pdf + "' 2>&1");
}

inline int pdfPages(const std::string& pdf) {
  std::string info = pdfInfo(pdf);
  auto at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

// A word of a PDF page (numbered from 1) with its box in points from the page's top left
// corner, as pdftotext finds it (clipped text counts as printed).
struct PdfWord {
  int page = 0;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::string text;

  // An ellipsis that ends a cut text: the PDF maps its one glyph to the text
  // it stands for, so it reads as a word (or several, with blanks) far
  // narrower than its letters.
  bool ellipsis() const {
    std::size_t letters = 0;
    for (unsigned char c : text) letters += (c & 0xC0) != 0x80 ? 1 : 0;
    return text.find(' ') != std::string::npos || xMax - xMin < 2.5 * static_cast<double>(letters);
  }
};

inline std::vector<PdfWord> pdfWords(const std::string& pdf) {
  const std::string xml = commandOutput("pdftotext -bbox-layout '" + pdf + "' - 2>/dev/null");
  std::vector<PdfWord> words;
  static const std::regex word(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  int page = 1;
  for (std::size_t at = xml.find("<page "); at != std::string::npos; ++page) {
    const std::size_t next = xml.find("<page ", at + 6);
    const std::string chunk = xml.substr(at, next == std::string::npos ? std::string::npos : next - at);
    for (std::sregex_iterator m(chunk.begin(), chunk.end(), word), none; m != none; ++m)
      words.push_back(
          {page, std::stod((*m)[1]), std::stod((*m)[2]), std::stod((*m)[3]), std::stod((*m)[4]), (*m)[5].str()});
    at = next;
  }
  return words;
}

// Pairs of words of the same page whose boxes overlap by more than
// `tolerance` points both ways: text printed over other text.
inline std::vector<std::pair<PdfWord, PdfWord>> overlappingWords(const std::vector<PdfWord>& words,
                                                                 double tolerance = 0.5) {
  std::vector<std::pair<PdfWord, PdfWord>> out;
  for (std::size_t i = 0; i < words.size(); ++i)
    for (std::size_t j = i + 1; j < words.size() && words[j].page == words[i].page; ++j) {
      const PdfWord &a = words[i], &b = words[j];
      const double dx = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin);
      const double dy = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
      if (dx > tolerance && dy > tolerance) out.emplace_back(a, b);
    }
  return out;
}

// A page rendered by pdftoppm as 8-bit grey, `scale` pixels per point.
struct PdfPicture {
  int width = 0, height = 0;
  double scale = 2;
  std::string pixels;
  unsigned char at(int x, int y) const { return static_cast<unsigned char>(pixels[std::size_t(y) * width + x]); }
};

inline PdfPicture pdfPicture(const std::string& pdf, int page, const std::string& outBase) {
  PdfPicture picture;
  commandOutput("pdftoppm -gray -r 144 -f " + std::to_string(page) + " -l " + std::to_string(page) + " -singlefile '" +
                pdf + "' '" + outBase + "' 2>&1");
  std::ifstream in(outBase + ".pgm", std::ios::binary);
  std::string magic;
  int maxValue = 0;
  in >> magic >> picture.width >> picture.height >> maxValue;
  in.get();
  picture.pixels.assign(std::istreambuf_iterator<char>(in), {});
  if (magic != "P5" || picture.pixels.size() < std::size_t(picture.width) * picture.height) picture = {};
  return picture;
}

// Words of that page that the picture does not show whole:
// a word of letters or digits has ink across the middle of its box, which a
// line pushed out of its box and clipped lacks.
inline std::vector<PdfWord> hiddenWords(const PdfPicture& picture, const std::vector<PdfWord>& words, int page) {
  std::vector<PdfWord> out;
  for (const PdfWord& w : words) {
    if (w.page != page || w.ellipsis()) continue;
    int alnum = 0;
    for (unsigned char c : w.text) alnum += std::isalnum(c) ? 1 : 0;
    if (alnum < 2) continue;
    const double third = (w.yMax - w.yMin) / 3;
    bool ink = false;
    for (int y = int((w.yMin + third) * picture.scale); !ink && y <= int((w.yMax - third) * picture.scale); ++y)
      for (int x = int(w.xMin * picture.scale); !ink && x <= int(w.xMax * picture.scale); ++x)
        ink = x >= 0 && y >= 0 && x < picture.width && y < picture.height && picture.at(x, y) < 128;
    if (!ink) out.push_back(w);
  }
  return out;
}

inline int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

}  // namespace orva::report::test
