// A statement with named parameters and the rows it returns.
//
// A Query runs its statement on a Connection it does not own and holds the
// result rows in memory: all of them at open (FetchMode::All, the default), or
// row sets of FetchOptions::rowsetSize rows as the cursor moves past the last
// loaded row (FetchMode::OnDemand), or one row set at a time for a single pass
// over a large result (FetchMode::Forward). The current row starts at the first; next()
// moves on until eof(). Fields are read by position or by name (names without
// regard to case).
//
// The statement text is T-SQL. Parameters are written ":Name" (letters, digits
// and '_'); every occurrence of one name is one parameter; values are always
// bound, never placed into the text. A ':' inside string literals, quoted names
// and comments is not a parameter.
//
// In-memory index and locate work on the loaded rows (fetching the rest
// first): setIndexFieldNames("A;B:D") orders by A ascending then B descending;
// locate finds a whole value, text compared without regard to case.
//
// A connection with a row budget (Connection::setRowBudget) bounds the rows
// its queries hold together: a fetch that would pass it stops after one row
// more than the budget leaves, closes the query and raises RowLimitError
// (forward-only passes are not bounded: they hold one row set at a time).
//
// A Query is used by one thread at a time, the thread that uses its
// connection (with FetchOptions::readAhead the query's own thread fetches the
// next row set meanwhile; the query hands the cursor and that row set over
// and takes them back, so its user sees one thread). Closing the connection closes the query. Errors raise DbError
// with the engine's message; a statement that fails leaves the query closed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Field.h"
#include "platform/db/Params.h"

namespace orva::db {

class Connection;
class Cursor;

enum class FetchMode {
  All,       // every row is fetched when the query opens (default)
  OnDemand,  // rowsetSize rows at a time, as the current row moves on
  Forward,   // rowsetSize rows at a time, each row set replacing the last:
             // for one pass with first-to-last next(); memory stays that of
             // one row set (recordCount() and moving back see only that set)
};

struct FetchOptions {
  FetchMode mode = FetchMode::All;
  int rowsetSize = 50;  // rows per round trip; also the on-demand step
  // Forward only: while one row set is read, the next is fetched on a thread
  // of the query's own (the engine's steps on one core, the reader's work on
  // another). Memory stays that of two row sets. The connection must then
  // not be used by anything else until the pass ends (eof()) or the query
  // closes.
  bool readAhead = false;
};

class Query {
 public:
  explicit Query(Connection* connection = nullptr);
  ~Query();  // closes
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Connection* connection() const { return connection_; }
  // Changes the connection; closes the query first.
  void setConnection(Connection* connection);

  const std::string& sql() const { return sql_; }
  // Replaces the statement (closing the query). Parameters are rebuilt from the
  // new text's ":Name" places; values of names that stay are kept.
  void setSQL(std::string sql);

  Params& params() { return params_; }
  const Params& params() const { return params_; }
  // The parameter of that name; throws DbError when the statement has none.
  Param& paramByName(std::string_view name) { return params_.byName(name); }

  FetchOptions& fetchOptions() { return fetch_; }

  // Runs the statement and loads rows as the fetch mode says. Does nothing when
  // already open. Opens the connection when needed. A statement without a
  // result set gives an open query with no fields and no rows. Throws DbError.
  void open();
  // setSQL(sql) then open().
  void open(std::string sql);
  // Drops the rows and the cursor. Never throws.
  void close();
  // Runs the statement again with the current parameter values (close + open),
  // keeping the index field names.
  void refresh();
  bool active() const { return active_; }

  // Runs a statement that returns no rows; returns the rows changed. The query
  // stays closed. Throws DbError.
  std::int64_t execSQL();

  // Loads every remaining row (on-demand mode); no-op otherwise.
  void fetchAll();

  // Cursor. eof() is true on an empty result and after next() from the last
  // row; bof() is true at the first row and after prior() from it.
  bool eof() const;
  bool bof() const;
  void first();
  void next();
  void prior();
  void last();  // fetches everything first
  // Number of rows (fetching any that are still pending). 0 when closed.
  std::int64_t recordCount();
  // Number of rows loaded so far (no fetching).
  std::int64_t loadedCount() const;
  // Position of the current row counting from 1 in the index order; 0 when
  // there is none.
  std::int64_t recNo() const;
  // Moves to row n (1-based); fails with DbError beyond the result.
  void setRecNo(std::int64_t n);

  int fieldCount() const { return static_cast<int>(fields_.size()); }
  Field& field(int index);
  // Throws DbError "Campo no encontrado: X" when absent.
  Field& fieldByName(std::string_view name);
  Field* findField(std::string_view name);
  const std::vector<Field>& fields() const { return fields_; }

  // In-memory order of the loaded rows: field names separated by ';', each
  // optionally followed by ":D" (descending) or ":A". Empty restores the order
  // of the result. NULL sorts first ascending; text compares without regard to
  // case; ties keep the result's order. Moves to the first row. Throws DbError
  // for an unknown field.
  void setIndexFieldNames(std::string spec);
  const std::string& indexFieldNames() const { return indexSpec_; }

  // Moves to the first row (in index order) whose field equals `value`: text
  // compared whole and without regard to case (after trimming trailing blanks),
  // numbers by value, date-times exactly. Returns false and stays put when no
  // row matches.
  bool locate(std::string_view fieldName, const Value& value);

 private:
  friend class Connection;
  std::size_t physicalRow(std::int64_t position) const;
  void syncCurrent();
  void fetchMore();
  void buildFields();
  void applyIndex();
  void checkOpen() const;
  std::int64_t rowAllowance() const;
  bool fetchWithin(std::int64_t maxRows);
  // The row sets fetched ahead (if any) join the rows held, and the cursor is
  // the query's again. Throws a fetch's failure.
  void settleReadAhead();
  std::unique_ptr<RowStore> takeAhead(bool& done);

  class ReadAhead;
  static constexpr int kSetsAhead = 3;  // row sets a forward pass reads ahead at most

  Connection* connection_;
  std::string sql_;
  Params params_;
  FetchOptions fetch_;
  bool active_ = false;
  std::unique_ptr<Cursor> cursor_;
  std::unique_ptr<RowStore> rows_;
  std::vector<Field> fields_;
  std::vector<std::uint32_t> order_;  // index order; empty = natural order
  std::string indexSpec_;
  std::int64_t position_ = 0;  // 0-based in index order
  bool bof_ = true;
  bool done_ = true;  // every row of the result is loaded
  // The fetch of the next row set running on the query's own thread; while
  // it lives, the cursor is that thread's.
  std::unique_ptr<ReadAhead> ahead_;
};

}  // namespace orva::db
