// The part files of a long report export: CSV files of at most a given
// number of rows each (Excel's sheet limit), every part opening with the same
// head lines. UTF-8 with a byte order mark, CR LF after every line, fields
// quoted as CsvWriter quotes them.
//
// The parts are named `baseName` + ".CSV", then `baseName` + "_Parte2.CSV",
// "_Parte3.CSV", ... in `folder`. None of them appears under its name before
// commit(), which writes out, syncs and renames every part; a failure there,
// or a writer destroyed without commit() (a write error, a full disk, a
// failed statement), leaves no part at all, neither under a temporary name
// nor under its own (base::CommittedFile). One thread at a time. Errors throw
// ExportError.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/CommittedFile.h"

namespace orva::exports {

class PartFileWriter {
 public:
  struct Part {
    std::string name;  // file name in the folder
    std::int64_t rows = 0;
  };

  // `headLines` are written at the top of every part as they are, each
  // followed by CR LF. `fault` (tests) applies to every part.
  PartFileWriter(std::filesystem::path folder, std::string baseName, std::vector<std::string> headLines,
                 std::int64_t rowsPerPart, std::optional<base::WriteFault> fault = std::nullopt);
  ~PartFileWriter();
  PartFileWriter(const PartFileWriter&) = delete;
  PartFileWriter& operator=(const PartFileWriter&) = delete;

  // The next row's fields: each escaped and followed by a comma...
  void field(std::string_view text);
  // ...then its last field as it is (a number: nothing to escape), ending the
  // row. A row beyond the part's limit starts a new part.
  void endRow(std::string_view lastField);

  // The parts so far (the first one exists from the start).
  const std::vector<Part>& parts() const { return parts_; }
  std::int64_t rows() const { return rows_; }

  // Makes every part appear under its name. Throws ExportError; no part
  // remains then.
  void commit();

 private:
  void openPart();
  void flushLine();

  std::filesystem::path folder_;
  std::string baseName_;
  std::string head_;
  std::int64_t rowsPerPart_;
  std::optional<base::WriteFault> fault_;
  std::vector<Part> parts_;
  std::vector<std::unique_ptr<base::CommittedFile>> files_;
  std::string line_;  // the row being built; its buffer reused
  std::int64_t rows_ = 0;
};

}  // namespace orva::exports
