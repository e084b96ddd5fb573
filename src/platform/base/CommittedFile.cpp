/*
 * Writes a file atomically. The constructor creates a uniquely named temporary file beside the
 * target, write() buffers bytes and hands them to writeOut, prepare() flushes, syncs and closes
 * it, and commit() renames it over the target and syncs the folder. discard(), called by fail()
 * and by the destructor, closes and unlinks the temporary file unless commit succeeded. written_
 * counts the bytes that reached the file; an injected WriteFault is measured against it.
 */
#include "platform/base/CommittedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace orva::base {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

std::string randomSuffix() {
  std::random_device device;
  // Two 32-bit draws make one 64-bit value; only its low 48 bits are used, as 12 hex digits taken
  // four bits at a time.
  std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 12; ++i, value >>= 4) out.push_back(kHex[value & 15]);
  return out;
}

// Makes a rename in `folder` durable. A folder that cannot be opened or
// synced (some file systems refuse) leaves the rename as the kernel keeps it:
// the file is complete either way.
void syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string writeFailureReason(int error) {
  if (error == ENOSPC || error == EDQUOT) return "no queda espacio en el disco";
  return std::strerror(error);
}

CommittedFile::CommittedFile(std::filesystem::path path, std::optional<WriteFault> fault)
    : path_(std::move(path)), fault_(fault) {
  const std::filesystem::path folder = path_.parent_path();
  const std::string name = path_.filename().string();
  // O_EXCL refuses an existing name, so a clash with another temporary file retries with a new
  // suffix, up to 20 times; any other error ends the loop at once.
  for (int attempt = 0; attempt < 20; ++attempt) {
    tempPath_ = folder / ("." + name + "." + randomSuffix() + ".tmp");
    fd_ = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ >= 0) break;
    if (errno != EEXIST) break;
  }
  if (fd_ < 0) {
    // errno is saved before the message is built, since the string work may change it.
    const int error = errno;
    throw FileWriteError("No fue posible crear el archivo " + path_.string() + ": " + writeFailureReason(error), error);
  }
  buffer_.reserve(kBufferSize);
}

CommittedFile::~CommittedFile() {
  discard();
}

void CommittedFile::discard() noexcept {
  if (committed_) return;
  if (fd_ >= 0) {
    ::close(fd_);  // the file goes anyway: its close result says nothing more
    fd_ = -1;
  }
  if (!tempPath_.empty()) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }
}

void CommittedFile::fail(const std::string& what, int error) {
  discard();
  throw FileWriteError(what + " " + path_.string() + ": " + writeFailureReason(error), error);
}

void CommittedFile::writeOut(const char* data, std::size_t size) {
  while (size > 0) {
    std::size_t chunk = size;
    if (fault_) {
      if (written_ >= fault_->afterBytes) fail("No fue posible escribir el archivo", fault_->error);
      // Example: with afterBytes 100 and 90 bytes written, a 50-byte request writes only 10; the
      // next pass finds written_ at 100 and fails with the fault's error.
      chunk = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, fault_->afterBytes - written_));
    }
    const ssize_t n = ::write(fd_, data, chunk);
    if (n < 0) {
      // A write interrupted by a signal is retried; a short write simply loops on the remaining
      // bytes.
      if (errno == EINTR) continue;
      fail("No fue posible escribir el archivo", errno);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    written_ += static_cast<std::uint64_t>(n);
  }
}

void CommittedFile::flushBuffer() {
  if (buffer_.empty()) return;
  writeOut(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void CommittedFile::write(std::string_view bytes) {
  if (fd_ < 0) throw FileWriteError("El archivo " + path_.string() + " ya no está abierto", EBADF);
  size_ += bytes.size();
  // Bytes that would overflow the 64 KiB buffer flush it first. A piece of 64 KiB or more then
  // goes straight to the file, while a smaller one starts the emptied buffer.
  if (buffer_.size() + bytes.size() > kBufferSize) {
    flushBuffer();
    if (bytes.size() >= kBufferSize) {
      writeOut(bytes.data(), bytes.size());
      return;
    }
  }
  buffer_.append(bytes);
}

// Prepared: closed (fd_ < 0) with the temporary file still there.
void CommittedFile::prepare() {
  // A repeated call, or a call after commit, does nothing: a closed descriptor with the temporary
  // path still set means prepare already ran.
  if (committed_ || (fd_ < 0 && !tempPath_.empty())) return;
  if (fd_ < 0) throw FileWriteError("El archivo " + path_.string() + " ya no está abierto", EBADF);
  flushBuffer();
  // A library that writes the temporary file by its name (not through
  // write()) meets the injected fault here, by the size it wrote.
  if (struct stat st{}; fault_ && ::fstat(fd_, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > fault_->afterBytes)
    fail("No fue posible escribir el archivo", fault_->error);
  if (::fsync(fd_) != 0) fail("No fue posible guardar en disco el archivo", errno);
  // fd_ is cleared before close, so a failing close, which reaches discard through fail, does not
  // close the descriptor a second time.
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail("No fue posible terminar de escribir el archivo", errno);
}

void CommittedFile::commit() {
  if (committed_) return;
  prepare();
  // rename replaces an existing target in one step, so readers see either the old file or the
  // complete new one.
  if (::rename(tempPath_.c_str(), path_.c_str()) != 0) fail("No fue posible dejar listo el archivo", errno);
  committed_ = true;
  // With committed_ set and the path cleared, later discard calls, including the destructor's,
  // leave the final file alone.
  tempPath_.clear();
  syncFolder(path_.parent_path());
}

}  // namespace orva::base
