// The rows a Query holds in memory (private to the data-access layer).
//
// Cells are stored row after row in chunks of 16-byte cells (chunks never move,
// so growing never copies what was fetched); text and the rare decimal wider
// than 64 bits live in large arena blocks owned by the store, so fetching a row
// allocates nothing but arena space. A RowStore belongs to one Query and
// follows its threading.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/db/DateTime.h"
#include "platform/db/Decimal.h"
#include "platform/db/Value.h"

namespace orva::db {

enum class CellKind : std::uint8_t { Null, Integer, Boolean, Double, Decimal, DateTime, Text };

struct Cell {
  std::uint64_t lo = 0;   // integer, double bits, text pointer, packed date-time, decimal (or its pointer)
  std::uint32_t len = 0;  // text length; for decimals 1 when lo points to a 128-bit value
  CellKind kind = CellKind::Null;
  std::uint8_t scale = 0;  // decimal scale
};

class RowStore {
 public:
  explicit RowStore(int columns) : columns_(columns) {}

  int columns() const { return columns_; }
  std::size_t rows() const { return rows_; }

  // Adds a row of NULL cells and returns its first cell (stays valid).
  Cell* appendRow() {
    std::size_t inChunk = rows_ < kFirstRows ? rows_ : (rows_ - kFirstRows) & (kChunkRows - 1);
    if (inChunk == 0) {
      const std::size_t chunk = rows_ == 0 ? 0 : 1 + (rows_ - kFirstRows) / kChunkRows;
      const std::size_t cells = (rows_ == 0 ? kFirstRows : kChunkRows) * static_cast<std::size_t>(columns_);
      if (chunk < chunks_.size())
        std::fill_n(chunks_[chunk].get(), cells, Cell{});  // kept by clear(): reused
      else
        chunks_.push_back(std::make_unique<Cell[]>(cells));
      usedChunk_ = chunk;
    }
    ++rows_;
    return chunks_[usedChunk_].get() + inChunk * static_cast<std::size_t>(columns_);
  }

  // Drops every row but keeps the space for the rows that come next (a
  // forward-only pass reads one row set after another into it).
  void clear();

  const Cell& at(std::size_t row, int column) const { return const_cast<RowStore*>(this)->at(row, column); }
  Cell& at(std::size_t row, int column) {
    const std::size_t cols = static_cast<std::size_t>(columns_), col = static_cast<std::size_t>(column);
    if (row < kFirstRows) return chunks_[0][row * cols + col];
    row -= kFirstRows;
    return chunks_[1 + row / kChunkRows][(row & (kChunkRows - 1)) * cols + col];
  }

  // Cell writers.
  static void setInteger(Cell& c, std::int64_t v) {
    c.kind = CellKind::Integer;
    c.lo = static_cast<std::uint64_t>(v);
  }
  static void setBoolean(Cell& c, bool v) {
    c.kind = CellKind::Boolean;
    c.lo = v ? 1 : 0;
  }
  static void setDouble(Cell& c, double v);
  void setDecimal(Cell& c, const Decimal& v);
  static void setDateTime(Cell& c, const DateTime& v);
  // Copies the text into the arena.
  void setText(Cell& c, std::string_view v);

  // Cell readers.
  static std::int64_t integer(const Cell& c) { return static_cast<std::int64_t>(c.lo); }
  static double real(const Cell& c);
  static Decimal decimal(const Cell& c);
  static DateTime dateTime(const Cell& c);
  static std::string_view textOf(const Cell& c) {
    return {reinterpret_cast<const char*>(static_cast<std::uintptr_t>(c.lo)), c.len};
  }
  static Value value(const Cell& c);

  // Physical row the query's fields read, or -1 for none.
  std::int64_t current = -1;

 private:
  // The first chunk is small, so that the many statements of a few rows (a
  // key check, a catalogue) neither allocate nor clear a large one.
  static constexpr std::size_t kFirstRows = 64;
  static constexpr std::size_t kChunkRows = 4096;
  char* arena(std::size_t size);

  int columns_;
  std::size_t rows_ = 0;
  std::vector<std::unique_ptr<Cell[]>> chunks_;
  std::size_t usedChunk_ = 0;  // chunk of the last appended row
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t lastBlockSize_ = 0;  // size of the block blockPos_ points into
  char* blockPos_ = nullptr;
  std::size_t blockLeft_ = 0;
  std::size_t nextBlock_ = 0;  // size of the next arena block; doubles up to the largest
};

}  // namespace orva::db
