#include "api/AnswerSpool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>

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

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw std::runtime_error(std::string("No se pudo escribir la respuesta en el archivo temporal: ") +
                               std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

AnswerSpool::AnswerSpool(std::size_t memoryBytes, std::string folder)
    : memoryBytes_(memoryBytes), folder_(std::move(folder)) {}

AnswerSpool::~AnswerSpool() {
  if (fd_ >= 0) ::close(fd_);
}

void AnswerSpool::spill() {
  std::error_code ec;
  if (!folder_.empty() && std::filesystem::is_directory(folder_, ec)) fd_ = openUnnamed(folder_);
  if (fd_ < 0) fd_ = openUnnamed(std::filesystem::temp_directory_path(ec).string());
  if (fd_ < 0)
    throw std::runtime_error(std::string("No se pudo crear el archivo temporal de la respuesta: ") +
                             std::strerror(errno));
  writeAll(fd_, memory_);
  std::string().swap(memory_);
}

void AnswerSpool::append(std::string_view bytes) {
  size_ += bytes.size();
  if (fd_ < 0 && memory_.size() + bytes.size() <= memoryBytes_) {
    memory_.append(bytes);
    return;
  }
  if (fd_ < 0) spill();
  writeAll(fd_, bytes);
}

void AnswerSpool::clear() {
  size_ = 0;
  std::string().swap(memory_);
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool AnswerSpool::replay(const std::function<bool(std::string_view)>& send, std::size_t pieceBytes) {
  if (fd_ < 0) {
    for (std::size_t at = 0; at < memory_.size(); at += pieceBytes)
      if (!send(std::string_view(memory_).substr(at, pieceBytes))) return false;
    return true;
  }
  // The buffer is mapped apart from the heap and unmapped after the replay:
  // a large block freed to a worker thread's heap stayed resident there.
  void* mapped = ::mmap(nullptr, pieceBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  std::unique_ptr<char, std::function<void(char*)>> buffer(static_cast<char*>(mapped),
                                                           [pieceBytes](char* p) { ::munmap(p, pieceBytes); });
  off_t offset = 0;
  for (;;) {
    ssize_t n = ::pread(fd_, buffer.get(), pieceBytes, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw std::runtime_error(std::string("No se pudo leer la respuesta del archivo temporal: ") +
                               std::strerror(errno));
    if (n == 0) return true;
    offset += n;
    if (!send(std::string_view(buffer.get(), static_cast<std::size_t>(n)))) return false;
  }
}

}  // namespace orva::api
