// Text written in order and read back once, for an answer whose head can only
// be written after its body (the row count of "ejecutar" comes before the
// rows). The text stays in memory up to a bound and goes on in an unnamed
// temporary file beyond it, so that a large answer costs bounded memory while
// it is produced; the file disappears with the spool.
//
// Used by one thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace orva::api {

class AnswerSpool {
 public:
  // Text beyond `memoryBytes` goes to a temporary file in `folder` (the
  // system's temporary folder when empty or unusable).
  explicit AnswerSpool(std::size_t memoryBytes = 4u << 20, std::string folder = {});
  ~AnswerSpool();
  AnswerSpool(const AnswerSpool&) = delete;
  AnswerSpool& operator=(const AnswerSpool&) = delete;

  // Appends `bytes`. Throws std::runtime_error when the temporary file cannot
  // be created or written (a full disk).
  void append(std::string_view bytes);
  // Bytes appended so far.
  std::size_t size() const { return size_; }
  // Forgets everything appended (the file is emptied, not kept).
  void clear();
  // Hands the text to `send` from the start, in pieces of at most
  // `pieceBytes`. Returns false as soon as `send` does. Throws
  // std::runtime_error when the file cannot be read back.
  bool replay(const std::function<bool(std::string_view)>& send, std::size_t pieceBytes = 256u << 10);

 private:
  void spill();

  std::size_t memoryBytes_;
  std::string folder_;
  std::string memory_;
  int fd_ = -1;
  std::size_t size_ = 0;
};

}  // namespace orva::api
