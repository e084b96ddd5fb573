#include "api/AnswerSpool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <utility>

#include "platform/base/CommittedFile.h"

namespace orva::api {
namespace {

// An unnamed file: O_TMPFILE where the file system has it, else a named one
// removed at once. -1 when neither works.
int openUnnamed(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string pattern = folder + "/orva-answer-XXXXXX";
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

[[noreturn]] void failWrite(int error) {
  throw std::runtime_error("No se pudo escribir la respuesta en el archivo temporal: " +
                           base::writeFailureReason(error));
}

[[noreturn]] void failRead(int error) {
  throw std::runtime_error(std::string("No se pudo leer la respuesta del archivo temporal: ") + std::strerror(error));
}

}  // namespace

void AnswerSpool::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t chunk = bytes.size();
    if (fault_) {
      if (written_ >= fault_->afterBytes) failWrite(fault_->error);
      chunk = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, fault_->afterBytes - written_));
    }
    ssize_t n = ::write(fd_, bytes.data(), chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failWrite(n < 0 ? errno : ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(n));
    written_ += static_cast<std::uint64_t>(n);
  }
}

AnswerSpool::AnswerSpool(std::size_t memoryBytes, std::string folder, std::optional<base::WriteFault> fault)
    : memoryBytes_(memoryBytes), folder_(std::move(folder)), fault_(fault) {}

AnswerSpool::~AnswerSpool() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  if (fd_ >= 0) ::close(fd_);
}

void AnswerSpool::spill() {
  std::error_code ec;
  if (!folder_.empty() && std::filesystem::is_directory(folder_, ec)) fd_ = openUnnamed(folder_);
  if (fd_ < 0) fd_ = openUnnamed(std::filesystem::temp_directory_path(ec).string());
  if (fd_ < 0)
    throw std::runtime_error("No se pudo crear el archivo temporal de la respuesta: " +
                             base::writeFailureReason(errno));
  writeAll(memory_);
  std::string().swap(memory_);
}

void AnswerSpool::store(std::string_view bytes) {
  if (fd_ < 0 && memory_.size() + bytes.size() <= memoryBytes_) {
    memory_.append(bytes);
    return;
  }
  if (fd_ < 0) spill();
  writeAll(bytes);
}

void AnswerSpool::append(std::string_view bytes) {
  waitForBackground();
  size_ += bytes.size();
  store(bytes);
}

void AnswerSpool::appendInBackground(std::string& piece) {
  waitForBackground();
  if (fd_ < 0 && memory_.size() + piece.size() <= memoryBytes_) {
    // Text that stays in memory is copied here: only file writes are worth a
    // thread, and memory allocated on the owner's thread stays in its heap.
    size_ += piece.size();
    memory_.append(piece);
    piece.clear();
    return;
  }
  if (!thread_.joinable()) thread_ = std::thread([this] { backgroundLoop(); });
  size_ += piece.size();
  {
    std::lock_guard lock(mutex_);
    pending_.swap(piece);
    busy_ = true;
  }
  changed_.notify_all();
  piece.clear();
}

void AnswerSpool::finish() {
  waitForBackground();
}

void AnswerSpool::waitForBackground() {
  if (!thread_.joinable()) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void AnswerSpool::backgroundLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return busy_ || stopping_; });
    if (!busy_) return;
    lock.unlock();
    std::exception_ptr failure;
    try {
      store(pending_);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    failure_ = failure;
    busy_ = false;
    changed_.notify_all();
  }
}

void AnswerSpool::clear() {
  try {
    waitForBackground();
  } catch (...) {
    // What is being forgotten failed to be stored: nothing is lost by that.
  }
  size_ = 0;
  std::string().swap(memory_);
  written_ = 0;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool AnswerSpool::replay(const std::function<bool(std::string_view)>& send, std::size_t pieceBytes) {
  waitForBackground();
  if (fd_ < 0) {
    for (std::size_t at = 0; at < memory_.size(); at += pieceBytes)
      if (!send(std::string_view(memory_).substr(at, pieceBytes))) return false;
    return true;
  }
  // The file is read back one piece at a time into one buffer. (Mapping
  // windows of the file instead cost twice the time of the whole sending:
  // filling their page tables and unmapping them on a machine of several
  // threads, for the one copy saved.)
  struct stat st {};
  if (::fstat(fd_, &st) != 0) failRead(errno);
  const std::size_t fileSize = static_cast<std::size_t>(st.st_size);
  std::unique_ptr<char[]> buffer(new char[std::min(pieceBytes, fileSize)]);
  for (std::size_t at = 0; at < fileSize;) {
    const std::size_t n = std::min(pieceBytes, fileSize - at);
    for (std::size_t got = 0; got < n;) {
      const ssize_t r = ::pread(fd_, buffer.get() + got, n - got, static_cast<off_t>(at + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) failRead(r < 0 ? errno : EIO);  // the file is shorter than it was written
      got += static_cast<std::size_t>(r);
    }
    if (!send(std::string_view(buffer.get(), n))) return false;
    at += n;
  }
  return true;
}

}  // namespace orva::api
