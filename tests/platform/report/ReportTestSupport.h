// Helpers for report tests: reading generated PDFs back with poppler's
// command-line tools.
#pragma once

#include <cstdio>
#include <string>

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

inline int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

}  // namespace orva::report::test
