// The rows a query holds: every value reads back exactly as the engine gave
// it, whatever the mix of kinds, widths and NULLs in a column; a grid's rows
// take far less than whole cells; and a connection's row budget bounds what
// its queries hold together.
#include <gtest/gtest.h>
#include <malloc.h>

#include "platform/db/RowStore.h"
#include "tests/platform/db/DbFixture.h"

namespace orva::db::test {
namespace {

void write(RowStore& store, Cell& c, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      break;
    case Value::Kind::Integer:
      RowStore::setInteger(c, v.integer());
      break;
    case Value::Kind::Boolean:
      RowStore::setBoolean(c, v.boolean());
      break;
    case Value::Kind::Double:
      RowStore::setDouble(c, v.real());
      break;
    case Value::Kind::Decimal:
      store.setDecimal(c, v.decimal());
      break;
    case Value::Kind::DateTime:
      RowStore::setDateTime(c, v.dateTime());
      break;
    case Value::Kind::Text:
      store.setText(c, v.text());
      break;
  }
}

Decimal dec(const char* text) {
  return *Decimal::parse(text);
}

DateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  DateTime t = DateTime::fromDate(y, mo, d);
  t.hour = h;
  t.minute = mi;
  t.second = s;
  t.millisecond = ms;
  return t;
}

void expectSame(const RowStore& store, const std::vector<std::vector<Value>>& columns,
                const std::vector<std::string>& names, const char* when) {
  SCOPED_TRACE(when);
  for (std::size_t col = 0; col < columns.size(); ++col)
    for (std::size_t row = 0; row < columns[col].size(); ++row) {
      SCOPED_TRACE(names[col]);
      const Value got = RowStore::value(store.at(row, static_cast<int>(col)));
      const Value& want = columns[col][row];
      EXPECT_EQ(store.isNull(row, static_cast<int>(col)), want.isNull()) << "column " << col << " row " << row;
      // Decimals compare by value; their scale is part of what must come back.
      EXPECT_TRUE(got == want &&
                  (want.kind() != Value::Kind::Decimal || got.decimal().scale() == want.decimal().scale()))
          << "column " << col << " row " << row << ": " << got.toString() << " instead of " << want.toString();
    }
}

// Both layouts: the compact columns of held rows, and whole cells row after
// row for the sets a forward pass reads ahead.
class DbRowStoreLayouts : public testing::TestWithParam<RowLayout> {};

INSTANTIATE_TEST_SUITE_P(Both, DbRowStoreLayouts, testing::Values(RowLayout::Columns, RowLayout::Rows),
                         [](const testing::TestParamInfo<RowLayout>& info) {
                           return info.param == RowLayout::Columns ? std::string("Columns") : std::string("Rows");
                         });

TEST_P(DbRowStoreLayouts, EveryValueReadsBackAsWritten) {
  std::string distinct[5000];
  std::vector<Value> manyCodes;
  for (int i = 0; i < 5000; ++i) {
    distinct[i] = "C" + std::to_string(i);
    manyCodes.push_back(Value(distinct[i]));
  }
  for (int i = 0; i < 50; ++i) manyCodes.push_back(Value(distinct[i * 97]));  // known and unknown to the dictionary
  const Int128 beyond64 = static_cast<Int128>(INT64_MAX) * 1000;
  struct Case {
    const char* name;
    std::vector<Value> values;
  } cases[] = {
      {"integers that outgrow 32 bits", {1, -1, Value(), std::int64_t{INT64_MAX}, std::int64_t{INT32_MIN} - 1, 0}},
      {"negative integers within 32 bits", {-5, Value(), std::int64_t{INT32_MIN}, std::int64_t{INT32_MAX}}},
      {"dates, then times of day",
       {at(2024, 1, 31), Value(), at(2024, 2, 1, 13, 45, 10, 250), at(1, 1, 1), at(9999, 12, 31, 23, 59, 59, 999),
        at(1899, 12, 30)}},
      {"decimals of one scale, one past 64 bits",
       {dec("1234567.12345678"), dec("-0.50000000"), Value(), Decimal::fromUnscaled(beyond64, 8), dec("7.00000000")}},
      {"decimals of their own scales", {dec("1.5"), dec("2.25"), dec("-3")}},
      {"kinds mixed in one column",
       {3, Value("3"), 2.5, Value(), true, at(2031, 3, 1), dec("1.10"), Value(""), std::int64_t{INT64_MIN}}},
      {"texts short, long, empty and repeated",
       {Value(""), Value("AB"), Value("AB"), Value(std::string(130, 'x')), Value(std::string(300000, 'y')),
        Value("Ñandú  álamo"), Value(), Value("AB"), Value("")}},
      {"doubles", {0.1, -0.0, 1e300, Value(), -2.5}},
      {"booleans", {true, false, Value(), true}},
      {"only NULL", {Value(), Value()}},
      {"more distinct codes than the dictionary keeps", manyCodes},
  };
  std::vector<std::vector<Value>> columns;
  std::vector<std::string> names;
  for (const auto& c : cases) {
    columns.push_back(c.values);
    names.push_back(c.name);
  }
  std::size_t rows = 0;
  for (const auto& c : columns) rows = std::max(rows, c.size());
  for (auto& c : columns) c.resize(rows);  // shorter columns end in NULLs

  RowStore store(static_cast<int>(columns.size()), GetParam());
  for (std::size_t r = 0; r < rows; ++r) {
    Cell* cells = store.appendRow();
    for (std::size_t col = 0; col < columns.size(); ++col) write(store, cells[col], columns[col][r]);
    store.commitRow();
  }
  ASSERT_EQ(store.rows(), rows);
  expectSame(store, columns, names, "stored");
  store.shrink();
  expectSame(store, columns, names, "after shrink");

  // A column rewritten from a row on keeps the rows before it.
  store.rewriteColumn(0, 3, [](const Cell& c) {
    Cell d = c;
    if (c.kind == CellKind::Integer) RowStore::setDouble(d, static_cast<double>(RowStore::integer(c)));
    return d;
  });
  columns[0] = {1, -1, Value(), static_cast<double>(INT64_MAX), static_cast<double>(std::int64_t{INT32_MIN} - 1), 0.0};
  columns[0].resize(rows);
  expectSame(store, columns, names, "after a rewrite");

  // Cleared, the store takes new rows of other kinds; a row staged and never
  // committed leaves nothing behind.
  store.clear();
  EXPECT_EQ(store.rows(), 0u);
  store.setText(store.appendRow()[1], "descartada");
  Cell* cells = store.appendRow();
  store.setText(cells[0], "otra");
  store.commitRow();
  ASSERT_EQ(store.rows(), 1u);
  EXPECT_EQ(RowStore::value(store.at(0, 0)), Value("otra"));
  EXPECT_EQ(RowStore::value(store.at(0, 1)), Value());
}

// Columns are stored in blocks: a text must never straddle two of them, a
// text larger than a block gets its own, a column's upper words may appear
// only after many blocks, and the store keeps working after shrink() (rows
// appended again) and clear() (the blocks reused for the next rows).
TEST_P(DbRowStoreLayouts, RowsSpanningManyBlocksReadBackThroughShrinkAndClear) {
  auto textOf = [](std::size_t r) {
    if (r == 50000) return std::string(200000, 'g');  // larger than a block
    if (r == 50001) return std::string(70000, 'h');
    return std::string(r % 301, static_cast<char>('a' + r % 26)) + std::to_string(r);
  };
  auto wordOf = [](std::size_t r) -> std::int64_t {
    return r < 80000 ? static_cast<std::int64_t>(r) : (std::int64_t{1} << 40) + static_cast<std::int64_t>(r);
  };
  RowStore store(3, GetParam());
  auto append = [&](std::size_t from, std::size_t to) {
    for (std::size_t r = from; r < to; ++r) {
      Cell* cells = store.appendRow();
      store.setText(cells[0], textOf(r));
      RowStore::setInteger(cells[1], wordOf(r));
      if (r % 7 != 0) RowStore::setInteger(cells[2], static_cast<std::int64_t>(r) * 3);
      store.commitRow();
    }
  };
  auto check = [&](std::size_t rows, const char* when) {
    SCOPED_TRACE(when);
    ASSERT_EQ(store.rows(), rows);
    int wrong = 0;
    for (std::size_t r = 0; r < rows && wrong < 5; ++r) {
      const bool same = RowStore::textOf(store.at(r, 0)) == textOf(r) &&
                        RowStore::integer(store.at(r, 1)) == wordOf(r) &&
                        (r % 7 == 0 ? store.at(r, 2).kind == CellKind::Null
                                    : RowStore::integer(store.at(r, 2)) == static_cast<std::int64_t>(r) * 3);
      if (!same) ADD_FAILURE() << "row " << r << " reads back wrong";
      wrong += same ? 0 : 1;
    }
  };
  append(0, 100000);
  check(100000, "stored");
  const std::size_t before = store.heldBytes();
  store.shrink();
  check(100000, "after shrink");
  EXPECT_LE(store.heldBytes(), before);
  append(100000, 120000);
  check(120000, "rows appended after shrink");
  store.clear();
  append(0, 30000);
  check(30000, "refilled after clear");
}

// Heap bytes in use (small blocks and mapped large ones).
long long heapInUse() {
  struct mallinfo2 m = mallinfo2();
  return static_cast<long long>(m.uordblks + m.hblkhd);
}

// A held row of an entries grid used to take a 16-byte cell per column plus
// its text (about 115 bytes for these six columns): a session holding a large
// grid cost tens of megabytes.
TEST(DbRowStore, AGridsRowsTakeLessThanHalfOfWholeCells) {
  DbFolder folder;
  folder.create("ORVAP_main", R"(
CREATE TABLE Di_Pedimento (Pim_Consecutivo INT, PedimentoCompl VARCHAR(30), ClP_Clave CHAR(2),
                           Pim_FechaPago DATETIME, Pim_FechaEntrada DATETIME, ClP_PedR1Nvo CHAR(2));
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
INSERT INTO Di_Pedimento
SELECT i, '470-3456-' || (1000000 + i * 7), substr('A1INV1R1F4G1C1K1', 1 + 2 * (i % 8), 2),
       datetime('2024-01-01', '+' || (i % 700) || ' days'), datetime('2023-12-01', '+' || (i % 650) || ' days'),
       CASE WHEN i % 8 = 3 THEN 'IN' ELSE '' END FROM n;
)");
  auto conn = folder.connect();
  Query q(conn.get());
  const char* sql =
      "SELECT PedimentoCompl, ClP_Clave, Pim_Consecutivo, Pim_FechaPago, Pim_FechaEntrada, ClP_PedR1Nvo "
      "FROM Di_Pedimento";
  q.open(sql);  // warms the engine: its statement and pages stay cached
  q.close();
  malloc_trim(0);
  q.open();
  const long long open = heapInUse();
  ASSERT_EQ(q.recordCount(), 20000);
  q.close();
  const long long held = open - heapInUse();
  if (held == 0) GTEST_SKIP() << "el asignador no da sus cifras (sanitizador)";
  const double perRow = static_cast<double>(held) / 20000;
  EXPECT_LT(perRow, 57.0) << "bytes por fila retenida";
  EXPECT_GT(perRow, 16.0) << "the measure must see the rows";
}

// ---------------------------------------------------------------------------
// The row budget of a connection

class DbRowBudget : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.create("ORVAP_main", R"(
CREATE TABLE R (Id INTEGER PRIMARY KEY, Nombre VARCHAR(20));
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)
INSERT INTO R SELECT i, 'fila ' || i FROM n;
)");
    conn_ = folder_.connect();
  }
  static std::string upTo(int n) { return "SELECT Id, Nombre FROM R WHERE Id <= " + std::to_string(n); }
  DbFolder folder_;
  std::unique_ptr<Connection> conn_;
};

TEST_F(DbRowBudget, ALoadPastTheBudgetFailsClosedAndLeavesTheOtherQueries) {
  conn_->setRowBudget(100, "Demasiadas filas.");
  Query a(conn_.get()), b(conn_.get());
  a.open(upTo(60));
  ASSERT_EQ(a.recordCount(), 60);
  try {
    b.open(upTo(50));
    ADD_FAILURE() << "50 rows more than the 40 left were loaded";
  } catch (const RowLimitError& e) {
    EXPECT_STREQ(e.what(), "Demasiadas filas.");
    EXPECT_EQ(e.limit(), 100);
  }
  EXPECT_FALSE(b.active());
  EXPECT_EQ(b.loadedCount(), 0);
  EXPECT_EQ(a.recordCount(), 60);
  EXPECT_EQ(a.field(1).asString(), "fila 1");

  b.open(upTo(40));  // exactly what is left
  EXPECT_EQ(b.recordCount(), 40);
  EXPECT_EQ(conn_->heldRows(), 100);
  a.refresh();  // a reload does not count the rows it replaces
  EXPECT_EQ(a.recordCount(), 60);

  // Rows read as the cursor moves count as well.
  b.close();
  Query c(conn_.get());
  c.fetchOptions() = {FetchMode::OnDemand, 15};
  c.open(upTo(100));
  EXPECT_EQ(c.loadedCount(), 15);
  EXPECT_THROW(
      {
        while (!c.eof()) c.next();
      },
      RowLimitError);
  EXPECT_FALSE(c.active());
  EXPECT_EQ(conn_->heldRows(), 60);

  // A forward-only pass holds one row set at a time: not bounded.
  Query f(conn_.get());
  f.fetchOptions() = {FetchMode::Forward, 30};
  f.open(upTo(100));
  int seen = 0;
  for (; !f.eof(); f.next()) ++seen;
  EXPECT_EQ(seen, 100);
  f.close();

  // No budget: no limit.
  conn_->setRowBudget(0);
  c.fetchOptions() = {};
  c.open(upTo(100));
  EXPECT_EQ(c.recordCount(), 100);
}

}  // namespace
}  // namespace orva::db::test
