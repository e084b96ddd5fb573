// A file that appears under its name only once it is complete.
//
// The bytes go to a new temporary file beside the final name (same folder, so
// that the rename cannot cross file systems): "." + name + "." + random +
// ".tmp", created with mode 0600. commit() writes out the buffer, checks every
// write, fsyncs the file, closes it (checking close), renames it over the
// final name and fsyncs the folder; only then does the final name exist. A
// file that is not committed (a write error, a full disk, an exception of the
// caller) is removed by discard() or the destructor, so that a failure never
// leaves a partial file, neither under the temporary name nor under the final
// one.
//
// A WriteFault, given by tests only, makes the writes fail once a number of
// bytes has reached the file, as a full disk does (bytes that a library wrote
// to temporaryPath() by name are measured at commit). It is a parameter of
// each file, never a process-wide switch.
//
// One thread at a time. Errors throw FileWriteError with a Spanish message
// naming the file.
#pragma once

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orva::base {

class FileWriteError : public std::runtime_error {
 public:
  FileWriteError(const std::string& message, int error) : std::runtime_error(message), error_(error) {}
  // The errno of the failed call (ENOSPC for a full disk).
  int error() const { return error_; }

 private:
  int error_;
};

// Why a file write failed, for people: a full disk (the failure users meet)
// in Spanish, anything rarer in the system's own words.
std::string writeFailureReason(int error);

// A write failure injected by tests: once `afterBytes` bytes are in the file,
// the next write fails with `error`.
struct WriteFault {
  std::uint64_t afterBytes = 0;
  int error = ENOSPC;
};

class CommittedFile {
 public:
  // Creates the temporary file beside `path`. Throws FileWriteError when it
  // cannot be created (a missing folder, no permission).
  explicit CommittedFile(std::filesystem::path path, std::optional<WriteFault> fault = std::nullopt);
  ~CommittedFile();
  CommittedFile(const CommittedFile&) = delete;
  CommittedFile& operator=(const CommittedFile&) = delete;

  // Appends bytes (buffered). Throws FileWriteError.
  void write(std::string_view bytes);
  // Writes out, syncs and closes the temporary file without renaming it
  // (several files that appear together are all prepared before the first
  // rename). Throws FileWriteError; the temporary file is gone then.
  void prepare();
  // Makes the file appear under its final name (see above; prepare() first
  // when not done), replacing any file there. Throws FileWriteError; the
  // temporary file is gone then.
  void commit();
  // Removes the temporary file (nothing once committed). Never throws.
  void discard() noexcept;

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& temporaryPath() const { return tempPath_; }
  bool committed() const { return committed_; }
  // Bytes handed to write() so far.
  std::uint64_t size() const { return size_; }

 private:
  void flushBuffer();
  void writeOut(const char* data, std::size_t size);
  [[noreturn]] void fail(const std::string& what, int error);

  std::filesystem::path path_;
  std::filesystem::path tempPath_;
  std::optional<WriteFault> fault_;
  int fd_ = -1;
  std::string buffer_;
  std::uint64_t size_ = 0;
  std::uint64_t written_ = 0;  // bytes that reached the file
  bool committed_ = false;
};

}  // namespace orva::base
