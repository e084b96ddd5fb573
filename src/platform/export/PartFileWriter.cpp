#include "platform/export/PartFileWriter.h"

#include "platform/export/CsvWriter.h"
#include "platform/export/GridExport.h"

namespace orva::exports {

namespace {

// A row's text goes to its file once this much is gathered.
constexpr std::size_t kLineFlushBytes = 64 * 1024;

template <typename Action>
auto asExportError(Action&& action) {
  try {
    return action();
  } catch (const base::FileWriteError& e) {
    throw ExportError(e.what());
  }
}

}  // namespace

PartFileWriter::PartFileWriter(std::filesystem::path folder, std::string baseName, std::vector<std::string> headLines,
                               std::int64_t rowsPerPart, std::optional<base::WriteFault> fault)
    : folder_(std::move(folder)),
      baseName_(std::move(baseName)),
      rowsPerPart_(rowsPerPart > 0 ? rowsPerPart : 1),
      fault_(fault) {
  head_ = "\xEF\xBB\xBF";
  for (const std::string& line : headLines) head_ += line + "\r\n";
  openPart();
}

PartFileWriter::~PartFileWriter() = default;  // uncommitted parts remove themselves

void PartFileWriter::openPart() {
  flushLine();
  const std::size_t k = parts_.size() + 1;
  std::string name = baseName_ + (k == 1 ? std::string(".CSV") : "_Parte" + std::to_string(k) + ".CSV");
  files_.push_back(asExportError([&] { return std::make_unique<base::CommittedFile>(folder_ / name, fault_); }));
  parts_.push_back({std::move(name), 0});
  asExportError([&] { files_.back()->write(head_); });
}

void PartFileWriter::flushLine() {
  if (line_.empty() || files_.empty()) return;
  asExportError([&] { files_.back()->write(line_); });
  line_.clear();
}

void PartFileWriter::field(std::string_view text) {
  if (parts_.back().rows >= rowsPerPart_) openPart();
  CsvWriter::appendField(line_, text);
  line_ += ',';
}

void PartFileWriter::endRow(std::string_view lastField) {
  if (parts_.back().rows >= rowsPerPart_) openPart();
  line_ += lastField;
  line_ += "\r\n";
  ++parts_.back().rows;
  ++rows_;
  if (line_.size() >= kLineFlushBytes) flushLine();
}

void PartFileWriter::commit() {
  try {
    flushLine();
    // Every part written out before the first rename: a full disk leaves the
    // folder as it was, older files of these names included.
    for (auto& f : files_) asExportError([&] { f->prepare(); });
    for (auto& f : files_) asExportError([&] { f->commit(); });
  } catch (...) {
    // A part already renamed is not a result without the others.
    for (auto& f : files_) {
      if (f->committed()) {
        std::error_code ignored;  // the failure being raised is what gets reported
        std::filesystem::remove(f->path(), ignored);
      }
    }
    files_.clear();
    throw;
  }
}

}  // namespace orva::exports
