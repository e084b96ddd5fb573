#include "platform/db/Query.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/base/Text.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Engine.h"
#include "platform/db/RowStore.h"
#include "platform/db/SqlLexer.h"

namespace orva::db {

// The next row sets of a forward pass, fetched on a thread of its own. The
// thread is handed empty row stores (give()) and fills them in turn while it
// has one and the result goes on; take() returns them filled, in order. A
// store and the cursor are the thread's while it fetches, so the two threads
// never share either. A few sets are fetched ahead, so that neither thread
// waits for the other at every set when both work at about the same pace.
// The destructor waits for the fetch running.
class Query::ReadAhead {
 public:
  ReadAhead(Cursor& cursor, std::int64_t rows) : cursor_(cursor), rows_(rows), thread_([this] { loop(); }) {}
  ~ReadAhead() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // An empty store to fill with a row set to come.
  void give(std::unique_ptr<RowStore> store) {
    {
      std::lock_guard lock(mutex_);
      empty_.push_back(std::move(store));
    }
    changed_.notify_all();
  }
  // Waits for the next row set; returns its store, `done` when it is the
  // last. Rethrows the failure of its fetch.
  std::unique_ptr<RowStore> take(bool& done) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !filled_.empty(); });
    Filled next = std::move(filled_.front());
    filled_.pop_front();
    if (next.failure) std::rethrow_exception(next.failure);
    done = next.done;
    return std::move(next.store);
  }
  // Fetches no more ahead: waits for the fetch running, then hands every set
  // fetched and not taken to `each`, in order; `done` when the last of them
  // ends the result. Rethrows a failure after the sets before it.
  void drain(const std::function<void(const RowStore&)>& each, bool& done) {
    std::unique_lock lock(mutex_);
    noMore_ = true;
    changed_.wait(lock, [this] { return !fetching_; });
    done = false;
    while (!filled_.empty()) {
      Filled next = std::move(filled_.front());
      filled_.pop_front();
      if (next.failure) std::rethrow_exception(next.failure);
      each(*next.store);
      done = next.done;
    }
  }

 private:
  struct Filled {
    std::unique_ptr<RowStore> store;
    bool done = false;
    std::exception_ptr failure;
  };

  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || (!finished_ && !noMore_ && !empty_.empty()); });
      if (stopping_) return;
      std::unique_ptr<RowStore> store = std::move(empty_.front());
      empty_.pop_front();
      fetching_ = true;
      lock.unlock();
      Filled filled{std::move(store)};
      try {
        filled.done = cursor_.fetch(*filled.store, rows_);
      } catch (...) {
        filled.failure = std::current_exception();
      }
      lock.lock();
      fetching_ = false;
      finished_ = filled.done || filled.failure;
      filled_.push_back(std::move(filled));
      changed_.notify_all();
    }
  }

  Cursor& cursor_;
  const std::int64_t rows_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<RowStore>> empty_;
  std::deque<Filled> filled_;
  bool finished_ = false;  // the last set (or a failure) is fetched: no more fetches
  bool noMore_ = false;    // drained: no more fetches either
  bool fetching_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

Query::Query(Connection* connection) : connection_(connection) {
  if (connection_) connection_->attachQuery(this);
}

Query::~Query() {
  close();
  if (connection_) connection_->detachQuery(this);
}

void Query::setConnection(Connection* connection) {
  close();
  if (connection_) connection_->detachQuery(this);
  connection_ = connection;
  if (connection_) connection_->attachQuery(this);
}

void Query::setSQL(std::string sql) {
  close();
  sql_ = std::move(sql);
  params_.reshape(parameterNames(sql_));
}

void Query::open(std::string sql) {
  setSQL(std::move(sql));
  open();
}

void Query::checkOpen() const {
  if (!active_) throw DbError("La consulta no está abierta.");
}

void Query::open() {
  if (active_) return;
  if (connection_ == nullptr) throw DbError("La consulta no tiene conexión.");
  connection_->open();
  cursor_ = connection_->engine().execute(sql_, params_);
  // Rows read ahead are read once and dropped: they are kept whole, without
  // the compaction that pays only for rows that stay.
  const bool readsAhead = fetch_.mode == FetchMode::Forward && fetch_.readAhead && indexSpec_.empty();
  rows_ = std::make_unique<RowStore>(static_cast<int>(cursor_->columns().size()),
                                     readsAhead ? RowLayout::Rows : RowLayout::Columns);
  try {
    done_ =
        cursor_->columns().empty() || fetchWithin(fetch_.mode == FetchMode::All ? -1 : std::max(1, fetch_.rowsetSize));
    // Fields are built after the first fetch: engines without declared types
    // know a column's type only from its values.
    buildFields();
  } catch (...) {
    close();
    throw;
  }
  if (done_) {
    cursor_.reset();  // releases the engine's statement and its locks
    rows_->shrink();
  } else if (readsAhead) {
    try {
      ahead_ = std::make_unique<ReadAhead>(*cursor_, std::max(1, fetch_.rowsetSize));
      for (int i = 0; i < kSetsAhead; ++i) ahead_->give(std::make_unique<RowStore>(rows_->columns(), rows_->layout()));
    } catch (const std::system_error&) {
      ahead_.reset();  // no thread to spare: the row sets are fetched in turn
    }
  }
  active_ = true;
  order_.clear();
  if (!indexSpec_.empty()) applyIndex();
  position_ = 0;
  bof_ = true;
  syncCurrent();
}

std::int64_t Query::rowAllowance() const {
  if (connection_ == nullptr || connection_->rowBudget() <= 0 || fetch_.mode == FetchMode::Forward) return -1;
  return std::max<std::int64_t>(0, connection_->rowBudget() - connection_->heldRows(this));
}

// Reads up to maxRows more rows (-1: every one) without passing the
// connection's row budget, and tells whether the result is exhausted. One row
// past the budget shows that the load would pass it: the query is closed then.
bool Query::fetchWithin(std::int64_t maxRows) {
  const std::int64_t allowance = rowAllowance();
  if (allowance >= 0) {
    const std::int64_t room = allowance - loadedCount() + 1;
    if (maxRows < 0 || maxRows > room) maxRows = room;
  }
  const bool done = cursor_->fetch(*rows_, maxRows);
  if (allowance >= 0 && loadedCount() > allowance) {
    const std::int64_t limit = connection_->rowBudget();
    std::string message = connection_->rowBudgetMessage();
    if (message.empty()) message = "La consulta excede el máximo de " + std::to_string(limit) + " registros.";
    close();
    throw RowLimitError(message, limit);
  }
  return done;
}

void Query::buildFields() {
  fields_.clear();
  const auto& cols = cursor_->columns();
  fields_.reserve(cols.size());
  for (std::size_t i = 0; i < cols.size(); ++i)
    fields_.push_back(Field(rows_.get(), static_cast<int>(i), cols[i].name, cols[i].type, cols[i].size,
                            cols[i].precision, cols[i].scale));
}

void Query::close() {
  ahead_.reset();  // waits for the fetch running on the cursor
  cursor_.reset();
  fields_.clear();
  rows_.reset();
  order_.clear();
  active_ = false;
  position_ = 0;
  bof_ = true;
  done_ = true;
}

void Query::refresh() {
  close();
  open();
}

std::int64_t Query::execSQL() {
  close();
  if (connection_ == nullptr) throw DbError("La consulta no tiene conexión.");
  return connection_->execSQL(sql_, params_);
}

void Query::fetchMore() {
  if (done_ || !cursor_) return;
  if (ahead_ && order_.empty()) {
    // The set fetched meanwhile becomes the current one; the rows read so
    // far are done with, and their store takes the set after it.
    bool done = false;
    std::unique_ptr<RowStore> next = takeAhead(done);
    position_ -= loadedCount();
    std::swap(rows_, next);
    for (Field& f : fields_) f.rows_ = rows_.get();
    done_ = done;
    if (done_) {
      ahead_.reset();
      cursor_.reset();
      rows_->shrink();
    } else {
      next->clear();
      ahead_->give(std::move(next));
    }
    return;
  }
  settleReadAhead();
  if (done_ || !cursor_) return;
  std::int64_t step = std::max(1, fetch_.rowsetSize);
  if (fetch_.mode == FetchMode::Forward && order_.empty()) {
    // The rows read so far are done with: their space takes the next set.
    position_ -= loadedCount();
    rows_->clear();
  }
  done_ = fetchWithin(step);
  if (done_) {
    cursor_.reset();
    rows_->shrink();
  }
}

// The row set fetched ahead; a failure of its fetch ends the reading ahead
// and comes out here, at the set it belongs to.
std::unique_ptr<RowStore> Query::takeAhead(bool& done) {
  try {
    return ahead_->take(done);
  } catch (...) {
    ahead_.reset();
    throw;
  }
}

void Query::settleReadAhead() {
  if (!ahead_) return;
  bool done = false;
  try {
    ahead_->drain([this](const RowStore& set) { rows_->appendRowsOf(set); }, done);
  } catch (...) {
    ahead_.reset();
    throw;
  }
  ahead_.reset();
  for (Field& f : fields_) f.rows_ = rows_.get();
  done_ = done;
  if (done_) {
    cursor_.reset();
    rows_->shrink();
  }
}

void Query::fetchAll() {
  if (!active_ || done_) return;
  settleReadAhead();
  if (done_) return;
  done_ = fetchWithin(-1);
  cursor_.reset();
  done_ = true;
  rows_->shrink();
}

std::size_t Query::physicalRow(std::int64_t position) const {
  return order_.empty() ? static_cast<std::size_t>(position) : order_[static_cast<std::size_t>(position)];
}

void Query::syncCurrent() {
  if (!rows_) return;
  rows_->current =
      (position_ >= 0 && position_ < loadedCount()) ? static_cast<std::int64_t>(physicalRow(position_)) : -1;
}

std::int64_t Query::loadedCount() const {
  return rows_ ? static_cast<std::int64_t>(rows_->rows()) : 0;
}

bool Query::eof() const {
  return !active_ || position_ >= loadedCount();
}

bool Query::bof() const {
  return !active_ || bof_;
}

void Query::first() {
  if (!active_) return;
  position_ = 0;
  bof_ = true;
  syncCurrent();
}

void Query::next() {
  if (!active_ || position_ >= loadedCount()) return;
  ++position_;
  bof_ = false;
  if (position_ >= loadedCount()) fetchMore();
  if (position_ > loadedCount()) position_ = loadedCount();
  syncCurrent();
}

void Query::prior() {
  if (!active_) return;
  if (position_ == 0) {
    bof_ = true;
  } else {
    --position_;
    bof_ = false;
  }
  syncCurrent();
}

void Query::last() {
  if (!active_) return;
  fetchAll();
  position_ = loadedCount() > 0 ? loadedCount() - 1 : 0;
  bof_ = loadedCount() <= 1;
  syncCurrent();
}

std::int64_t Query::recordCount() {
  if (!active_) return 0;
  fetchAll();
  return loadedCount();
}

std::int64_t Query::recNo() const {
  if (!active_ || position_ >= loadedCount()) return 0;
  return position_ + 1;
}

void Query::setRecNo(std::int64_t n) {
  checkOpen();
  while (n > loadedCount() && !done_) fetchMore();
  if (n < 1 || n > loadedCount()) throw DbError("Registro fuera de rango: " + std::to_string(n));
  position_ = n - 1;
  bof_ = position_ == 0;
  syncCurrent();
}

Field& Query::field(int index) {
  if (index < 0 || index >= fieldCount()) throw DbError("Campo fuera de rango: " + std::to_string(index));
  return fields_[static_cast<std::size_t>(index)];
}

Field* Query::findField(std::string_view name) {
  for (auto& f : fields_)
    if (text::iequals(f.fieldName(), name)) return &f;
  return nullptr;
}

Field& Query::fieldByName(std::string_view name) {
  if (Field* f = findField(name)) return *f;
  throw DbError("Campo no encontrado: " + std::string(name));
}

namespace {

int rank(CellKind k) {
  switch (k) {
    case CellKind::Null:
      return 0;
    case CellKind::Integer:
    case CellKind::Boolean:
    case CellKind::Double:
    case CellKind::Decimal:
      return 1;
    case CellKind::DateTime:
      return 2;
    case CellKind::Text:
      return 3;
  }
  return 4;
}

int compareNumbers(const Cell& a, const Cell& b) {
  if ((a.kind == CellKind::Integer || a.kind == CellKind::Boolean) &&
      (b.kind == CellKind::Integer || b.kind == CellKind::Boolean)) {
    auto x = RowStore::integer(a), y = RowStore::integer(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (a.kind == CellKind::Decimal && b.kind == CellKind::Decimal)
    return Decimal::compare(RowStore::decimal(a), RowStore::decimal(b));
  auto asDouble = [](const Cell& c) {
    switch (c.kind) {
      case CellKind::Double:
        return RowStore::real(c);
      case CellKind::Decimal:
        return RowStore::decimal(c).toDouble();
      default:
        return static_cast<double>(RowStore::integer(c));
    }
  };
  double x = asDouble(a), y = asDouble(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

int compareCells(const Cell& a, const Cell& b) {
  int ra = rank(a.kind), rb = rank(b.kind);
  if (ra != rb) return ra < rb ? -1 : 1;
  switch (a.kind) {
    case CellKind::Null:
      return 0;
    case CellKind::DateTime: {
      auto x = static_cast<std::int64_t>(a.lo), y = static_cast<std::int64_t>(b.lo);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case CellKind::Text:
      return text::compareNoCase(text::trimRight(RowStore::textOf(a)), text::trimRight(RowStore::textOf(b)));
    default:
      return compareNumbers(a, b);
  }
}

}  // namespace

void Query::setIndexFieldNames(std::string spec) {
  indexSpec_ = std::move(spec);
  if (!active_) return;
  applyIndex();
  first();
}

void Query::applyIndex() {
  struct Key {
    int column;
    bool descending;
  };
  std::vector<Key> keys;
  std::string_view rest = indexSpec_;
  while (!rest.empty()) {
    std::size_t semi = rest.find(';');
    std::string_view part = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (part.empty()) continue;
    bool desc = false;
    std::size_t colon = part.find(':');
    if (colon != std::string_view::npos) {
      std::string_view opt = part.substr(colon + 1);
      desc = !opt.empty() && text::upper(opt[0]) == 'D';
      part = part.substr(0, colon);
    }
    Field* f = findField(part);
    if (f == nullptr) throw DbError("Campo no encontrado: " + std::string(part));
    keys.push_back({f->index(), desc});
  }
  fetchAll();
  order_.clear();
  if (keys.empty()) return;
  std::size_t n = rows_->rows();
  order_.resize(n);
  for (std::size_t i = 0; i < n; ++i) order_[i] = static_cast<std::uint32_t>(i);
  const RowStore& rs = *rows_;
  std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t x, std::uint32_t y) {
    for (const Key& k : keys) {
      int c = compareCells(rs.at(x, k.column), rs.at(y, k.column));
      if (c != 0) return k.descending ? c > 0 : c < 0;
    }
    return false;
  });
}

bool Query::locate(std::string_view fieldName, const Value& value) {
  checkOpen();
  Field& f = fieldByName(fieldName);
  fetchAll();
  // The value as a cell, compared the way the index compares: the row being
  // written in a store of its own (never committed) holds it.
  RowStore probe(1);
  Cell* c = probe.appendRow();
  switch (value.kind()) {
    case Value::Kind::Null:
      break;
    case Value::Kind::Integer:
      RowStore::setInteger(*c, value.integer());
      break;
    case Value::Kind::Boolean:
      RowStore::setBoolean(*c, value.boolean());
      break;
    case Value::Kind::Double:
      RowStore::setDouble(*c, value.real());
      break;
    case Value::Kind::Decimal:
      probe.setDecimal(*c, value.decimal());
      break;
    case Value::Kind::DateTime:
      RowStore::setDateTime(*c, value.dateTime());
      break;
    case Value::Kind::Text:
      probe.setText(*c, value.text());
      break;
  }
  std::int64_t n = loadedCount();
  for (std::int64_t pos = 0; pos < n; ++pos) {
    const Cell cell = rows_->at(physicalRow(pos), f.index());
    if (compareCells(cell, *c) == 0) {
      position_ = pos;
      bof_ = pos == 0;
      syncCurrent();
      return true;
    }
  }
  return false;
}

}  // namespace orva::db
