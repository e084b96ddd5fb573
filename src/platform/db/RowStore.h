// The rows a Query holds in memory (private to the data-access layer).
//
// Rows are kept column by column, each column in the narrowest form that
// holds its values exactly: while every non-NULL cell of a column has one kind
// (the usual case: a column of a statement has one type), a cell takes 4 bytes
// (integers within 32 bits, dates without time of day, text as the position of
// its bytes in the column's text heap), 8 when its value needs them (the
// column then keeps a second 4-byte word per row), and NULLs a bit. Short texts
// that repeat (codes, units, empty text) are stored once per column. A column
// whose cells differ in kind, or that holds a decimal wider than 64 bits or a
// decimal scale of its own, keeps whole 16-byte cells instead, so that every
// value reads back exactly as it was written.
//
// A store made with RowLayout::Rows keeps whole 16-byte cells row after row
// instead, their texts copied once into an arena: a row set that is read once
// and dropped (a forward pass reading ahead) then costs one copy per cell
// rather than the compaction, which only pays for rows that are kept.
//
// Writers fill a row through appendRow() and the cell setters, then store it
// with commitRow(). Readers get cells by value from at(); a text cell points
// into the store and stays valid until the next row is stored or the store is
// cleared or destroyed. A RowStore belongs to one Query and follows its
// threading.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DateTime.h"
#include "platform/db/Decimal.h"
#include "platform/db/Value.h"

namespace orva::db {

enum class CellKind : std::uint8_t { Null, Integer, Boolean, Double, Decimal, DateTime, Text };

enum class RowLayout : std::uint8_t { Columns, Rows };

// One value as writers and readers exchange it.
struct Cell {
  std::uint64_t lo = 0;   // integer, double bits, text pointer, packed date-time, decimal (or its pointer)
  std::uint32_t len = 0;  // text length; for decimals 1 when lo points to a 128-bit value
  CellKind kind = CellKind::Null;
  std::uint8_t scale = 0;  // decimal scale
};

class RowStore {
 public:
  explicit RowStore(int columns, RowLayout layout = RowLayout::Columns);
  ~RowStore();
  RowStore(const RowStore&) = delete;
  RowStore& operator=(const RowStore&) = delete;

  int columns() const { return columns_; }
  RowLayout layout() const { return layout_; }
  std::size_t rows() const { return rows_; }

  // The cells of a new row, all NULL, to fill with the setters below; the row
  // counts only once commitRow() stores it. The cells (and the text and wide
  // decimals set into them) stay valid until commitRow() or the next
  // appendRow().
  Cell* appendRow();
  void commitRow();

  // Appends copies of the rows of `other` (same columns).
  void appendRowsOf(const RowStore& other);

  // Drops every row but keeps the space for the rows that come next (a
  // forward-only pass reads one row set after another into it).
  void clear();
  // No more rows for now: frees what only adding rows needs (the dictionaries
  // of repeated texts) and the spare room of growing.
  void shrink();

  // The cell at (row, column); row < rows().
  Cell at(std::size_t row, int column) const;
  // Whether that cell is NULL, without decoding it.
  bool isNull(std::size_t row, int column) const;

  // Replaces the cells of `column` from `fromRow` on by what `change` makes of
  // them (a column whose type shows only once its first rows are read).
  void rewriteColumn(int column, std::size_t fromRow, const std::function<Cell(const Cell&)>& change);

  // Bytes of memory the stored rows take (what the store allocated for them).
  std::size_t heldBytes() const;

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
  static void setDateTime(Cell& c, const DateTime& v);
  // `c` must be a cell of the row appendRow() gave: the value is copied with it.
  void setDecimal(Cell& c, const Decimal& v);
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
  struct Column;
  void store(Column& col, const Cell& c);
  void makeWide(Column& col);
  Cell owned(const Cell& c);
  char* arena(std::size_t size);
  std::string& scratchOf(const Cell& c);

  int columns_;
  RowLayout layout_;
  std::size_t rows_ = 0;
  std::vector<Cell> flat_;  // RowLayout::Rows: the committed rows, then the staged one
  std::vector<Column> cols_;
  // The row being written, and the bytes of its texts and wide decimals.
  std::vector<Cell> staged_;
  std::vector<std::string> scratch_;
  // Text and wide decimals of columns that keep whole cells.
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t lastBlockSize_ = 0;  // size of the block blockPos_ points into
  char* blockPos_ = nullptr;
  std::size_t blockLeft_ = 0;
  std::size_t nextBlock_ = 0;  // size of the next arena block; doubles up to the largest
  std::size_t blockBytes_ = 0;
};

}  // namespace orva::db
