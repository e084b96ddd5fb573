// Text written in order and read back once, for an answer whose head can only
// be written after its body (the row count of "ejecutar" comes before the
// rows). The text stays in memory up to a bound and goes on in an unnamed
// temporary file beyond it, so that a large answer costs bounded memory while
// it is produced; the file disappears with the spool.
//
// Used by one thread, the owner. appendInBackground() hands the storing of a
// piece to a thread of the spool's own (started with the first such piece and
// joined by the destructor), so that the file writes run beside the work that
// produces the next piece; the owner's other calls wait for that store first.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/base/CommittedFile.h"

namespace orva::api {

class AnswerSpool {
 public:
  // Text beyond `memoryBytes` goes to a temporary file in `folder` (the
  // system's temporary folder when empty or unusable). `fault`, given by
  // tests only, makes the file's writes fail as a full disk does.
  explicit AnswerSpool(std::size_t memoryBytes = 4u << 20, std::string folder = {},
                       std::optional<base::WriteFault> fault = std::nullopt);
  ~AnswerSpool();
  AnswerSpool(const AnswerSpool&) = delete;
  AnswerSpool& operator=(const AnswerSpool&) = delete;

  // Appends `bytes`. Throws std::runtime_error when the temporary file cannot
  // be created or written (a full disk).
  void append(std::string_view bytes);
  // Appends the text of `piece` as append() does; a piece that goes to the
  // file is written from the spool's own thread, and `piece` comes back empty
  // at once (its buffer swapped with the one of
  // the piece stored before, so that the owner keeps writing into a reserved
  // buffer). Waits while the piece before is still being stored. A store's
  // failure is thrown by the next call that waits for it.
  void appendInBackground(std::string& piece);
  // Waits until everything appended is stored; throws what failed to be
  // (std::runtime_error: a full disk, in Spanish). Called before anything of
  // the answer is sent, so that a failed store is an error answer, never a
  // cut one.
  void finish();
  // Bytes appended so far (background pieces included).
  std::size_t size() const { return size_; }
  // Forgets everything appended (the file is emptied, not kept).
  void clear();
  // Hands the text to `send` from the start, in pieces of at most
  // `pieceBytes`. Returns false as soon as `send` does. Throws
  // std::runtime_error when the file cannot be read back.
  bool replay(const std::function<bool(std::string_view)>& send, std::size_t pieceBytes = 256u << 10);

 private:
  void store(std::string_view bytes);
  void writeAll(std::string_view bytes);
  void spill();
  // Waits until the background piece is stored; rethrows its failure.
  void waitForBackground();
  void backgroundLoop();

  std::size_t memoryBytes_;
  std::string folder_;
  std::string memory_;
  int fd_ = -1;
  std::uint64_t written_ = 0;  // bytes in the file
  std::optional<base::WriteFault> fault_;
  std::size_t size_ = 0;

  // The background store: `pending_` is owned by the spool's thread while
  // `busy_` is set; everything else of the spool then is too.
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string pending_;
  bool busy_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;
};

}  // namespace orva::api
