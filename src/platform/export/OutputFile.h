// A file written from the start, buffered; private to the export layer.
//
// The constructor creates the file (replacing any file of that name); close()
// flushes and closes it and reports a write error; the destructor closes a
// file that was not closed, ignoring errors (the export that failed is already
// reporting its own). One thread at a time.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace orva::exports {

class OutputFile {
 public:
  // Throws ExportError when the file cannot be created.
  explicit OutputFile(const std::filesystem::path& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Throws ExportError on a write error.
  void write(std::string_view bytes);
  // Throws ExportError when the data could not be written out.
  void close();

 private:
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
};

}  // namespace orva::exports
