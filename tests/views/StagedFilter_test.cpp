// The filtered pages of a staged view read two ways on the embedded engine:
// through the indexes built after the load (a range of the index for a plain
// ASCII text, pages after or before a key) and through the LIKE conditions
// numbered by row. Both must give the same rows in the same order, with
// many equal values in the filtered columns and several values under one
// start ("MP-A", "mp-a", "MP-A2"; 1, 10, 12).
#include <gtest/gtest.h>

#include <limits>

#include "platform/db/Query.h"
#include "tests/platform/db/DbFixture.h"
#include "views/TStagedViewFrame.h"

namespace orva::views {
namespace {

using db::test::DbFolder;

const char* const kTable = "dbo.[tmp_ConsSATBomqa]";
const std::vector<std::string> kColumns = {"Nivel", "Pid_NoParte", "CantExp", "Par_Descripcion", "FechaBom"};

class StagedFilterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new DbFolder();
    // 3,000 rows; the values repeat in cycles of different lengths, so that
    // every filtered column has ties and the matches of one filter are
    // spread over the keys.
    folder_->create(
        "ORVAP_main",
        "CREATE TABLE tmp_ConsSATBomqa (Consecutivo INTEGER PRIMARY KEY, Nivel INT, Pid_NoParte VARCHAR(50), "
        "CantExp DECIMAL(28,8), Par_Descripcion VARCHAR(300), FechaBom DATETIME);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "INSERT INTO tmp_ConsSATBomqa (Nivel, Pid_NoParte, CantExp, Par_Descripcion, FechaBom) SELECT "
        "CASE i % 7 WHEN 0 THEN NULL WHEN 1 THEN 1 WHEN 2 THEN 10 WHEN 3 THEN 12 WHEN 4 THEN 2 ELSE 21 END, "
        "CASE i % 11 WHEN 0 THEN 'MP-A' WHEN 1 THEN 'mp-a' WHEN 2 THEN 'MP-A2' WHEN 3 THEN 'MP-Ñ' WHEN 4 THEN 'mp-ñ' "
        "WHEN 5 THEN 'XMP-B' WHEN 6 THEN NULL WHEN 7 THEN 'MP-@' WHEN 8 THEN 'MP-A' WHEN 9 THEN 'MP_[x]' "
        "ELSE 'MP-a' END, "
        "(i % 5) * 1.25, 'Resina ' || (i % 3), '2031-05-' || printf('%02d', i % 28 + 1) || ' 00:00:00' FROM n;");
    conn_ = folder_->connect().release();
    for (const std::string& sql : TStagedViewFrame::indexStatements(kTable, "tmp_ConsSATBomqa", indexed(), true))
      conn_->execSQL(sql);
  }
  static void TearDownTestSuite() {
    delete conn_;
    delete folder_;
  }
  static std::vector<StagedFilterColumn> indexed() {
    return {{"Nivel", true}, {"Pid_NoParte", false}, {"CantExp", true}};
  }
  static std::vector<ui::GridColumn> grid() {
    std::vector<ui::GridColumn> out;
    for (const auto& c : kColumns) {
      ui::GridColumn g;
      g.field = c;
      g.filter = c == "FechaBom" ? "date" : "text";
      out.push_back(g);
    }
    return out;
  }

  static std::int64_t count(const std::string& conditions, const std::vector<std::pair<std::string, std::string>>& p,
                            const std::string& table = kTable) {
    db::Query q(conn_);
    q.setSQL("SELECT COUNT(*) AS Cuenta FROM " + table + " WHERE 1=1 " + conditions);
    for (const auto& [name, value] : p) q.paramByName(name).setAsString(value);
    q.open();
    return q.fieldByName("Cuenta").asInt64();
  }
  // Runs a page statement; returns its keys (and checks its row numbers).
  static std::vector<std::int64_t> keys(db::Query& q) {
    q.open();
    std::vector<std::int64_t> out;
    for (q.first(); !q.eof(); q.next()) out.push_back(q.fieldByName("Consecutivo").asInt64());
    q.close();
    return out;
  }
  // Every page of `rows` keys read by row number (the LIKE conditions).
  static std::vector<std::int64_t> byRowNumber(const StagedFilter& f, std::int64_t total, int rows) {
    std::vector<std::int64_t> out;
    for (std::int64_t start = 1; start <= total; start += rows) {
      db::Query q(conn_);
      q.setSQL(TStagedViewFrame::pageStatement(kTable, kColumns, f.like));
      for (const auto& [name, value] : f.likeParams) q.paramByName(name).setAsString(value);
      q.paramByName("StartRow").setAsInteger(start);
      q.paramByName("EndRow").setAsInteger(start + rows - 1);
      auto page = keys(q);
      out.insert(out.end(), page.begin(), page.end());
    }
    return out;
  }
  // Every page read after the last key (forward) or before the first key
  // (backward, pages put back in order), with `conditions`.
  static std::vector<std::int64_t> byKeys(const std::string& conditions,
                                          const std::vector<std::pair<std::string, std::string>>& p, bool forward,
                                          int rows) {
    std::vector<std::int64_t> out;
    std::int64_t from = forward ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    for (;;) {
      db::Query q(conn_);
      q.setSQL(TStagedViewFrame::keysetStatement(kTable, kColumns, conditions, forward));
      for (const auto& [name, value] : p) q.paramByName(name).setAsString(value);
      q.paramByName(forward ? "After" : "Before").setAsInteger(from);
      q.paramByName("Rows").setAsInteger(rows);
      q.paramByName("Skipped").setAsInteger(0);
      auto page = keys(q);
      if (page.empty()) break;
      EXPECT_TRUE(std::is_sorted(page.begin(), page.end()));
      if (forward) {
        out.insert(out.end(), page.begin(), page.end());
        from = page.back();
      } else {
        out.insert(out.begin(), page.begin(), page.end());
        from = page.front();
      }
    }
    return out;
  }

  static DbFolder* folder_;
  static db::Connection* conn_;
};

DbFolder* StagedFilterTest::folder_ = nullptr;
db::Connection* StagedFilterTest::conn_ = nullptr;

TEST_F(StagedFilterTest, IndexedAndKeyedPagesMatchTheLikePages) {
  struct Case {
    std::map<std::string, std::string> values;
    bool usesIndex;     // the text is read as a range of the column's index
    std::int64_t rows;  // -1: not counted by hand
  } cases[] = {
      {{{"Pid_NoParte", "mp-a"}}, true, 1363},  // "MP-A", "mp-a", "MP-A2", "MP-a": letters without regard to case
      {{{"Pid_NoParte", "MP-A2"}}, true, 273},
      {{{"Pid_NoParte", "mp-ñ"}}, false, 546},  // not ASCII: LIKE folds "Ñ", the index does not
      {{{"Pid_NoParte", "MP-@"}}, false, 273},  // "@" + 1 is "A", read as "a" by the index
      {{{"Pid_NoParte", "MP_[x"}}, true, 272},  // LIKE's wildcards typed: literal characters
      {{{"Pid_NoParte", "MP-A"}, {"Nivel", "1"}}, true, -1},
      {{{"Nivel", "1"}}, true, 1287},  // 1, 10 and 12 by their text
      {{{"Nivel", "2"}}, true, 1285},
      {{{"CantExp", "1.25"}}, true, 600},
      {{{"CantExp", "3"}}, true, 600},
      {{{"Nivel", "2"}, {"Par_Descripcion", "sina 1"}}, true, -1},  // with a condition anywhere in the text
      {{{"Nivel", "1"}, {"FechaBom", "2031-05-03"}}, true, -1},     // with a date
      {{{"Pid_NoParte", "zz"}}, true, 0},                           // no rows
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::PrintToString(k.values));
    auto valueOf = [&](const std::string& f) {
      auto v = k.values.find(f);
      return v == k.values.end() ? std::string() : v->second;
    };
    const StagedFilter f = TStagedViewFrame::filterOf(grid(), valueOf, {"Par_Descripcion"}, {"FechaBom"}, indexed());
    EXPECT_EQ(f.usesIndex, k.usesIndex) << f.seek;
    const std::int64_t total = count(f.like, f.likeParams);
    if (k.rows >= 0) {
      EXPECT_EQ(total, k.rows);
    }
    EXPECT_EQ(count(f.seek, f.seekParams), total) << f.seek;
    const std::vector<std::int64_t> expected = byRowNumber(f, total, 1000);
    EXPECT_EQ(static_cast<std::int64_t>(expected.size()), total);
    for (int rows : {1000, 7}) {
      SCOPED_TRACE(rows);
      EXPECT_EQ(byKeys(f.seek, f.seekParams, true, rows), expected);
      EXPECT_EQ(byKeys(f.seek, f.seekParams, false, rows), expected);
      EXPECT_EQ(byKeys(f.like, f.likeParams, true, rows), expected);
      EXPECT_EQ(byKeys(f.like, f.likeParams, false, rows), expected);
    }
  }
}

// The rows per value of an indexed column, summed over a filter's range, give
// the filter's count: the same as COUNT(*) of its LIKE, with ties, letters in
// both cases, numbers by their text, NULLs, a value with trailing blanks,
// and again after the table was filled anew.
TEST_F(StagedFilterTest, ValueCountsGiveTheLikeCount) {
  const std::vector<std::map<std::string, std::string>> filters = {
      {{"Pid_NoParte", "mp-a"}},  {{"Pid_NoParte", "MP-A2"}}, {{"Pid_NoParte", "MP_[x"}}, {{"Pid_NoParte", "x"}},
      {{"Pid_NoParte", "MP-A "}}, {{"Pid_NoParte", "zz"}},    {{"Nivel", "1"}},           {{"Nivel", "2"}},
      {{"Nivel", "12"}},          {{"CantExp", "1.25"}},      {{"CantExp", "0"}},
  };
  const char* const kCopy = "dbo.[tmp_ConsSATBomqb]";
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    for (const auto& values : filters) {
      SCOPED_TRACE(testing::PrintToString(values));
      auto valueOf = [&](const std::string& f) {
        auto v = values.find(f);
        return v == values.end() ? std::string() : v->second;
      };
      const StagedFilter f = TStagedViewFrame::filterOf(grid(), valueOf, {"Par_Descripcion"}, {"FechaBom"}, indexed());
      ASSERT_EQ(f.rangeField, values.begin()->first) << f.seek;
      const StagedFilterColumn column = {f.rangeField, f.rangeField != "Pid_NoParte"};
      const std::optional<StagedValueCounts> counts = StagedValueCounts::read(conn_, kCopy, column);
      ASSERT_TRUE(counts.has_value());
      const std::int64_t expected = count(f.like, f.likeParams, kCopy);
      const std::optional<std::int64_t> rows = counts->rows(f.rangeLow, f.rangeHigh);
      if (f.rangeLow.back() == ' ') {
        EXPECT_FALSE(rows.has_value());  // the values are read without their trailing blanks
      } else {
        ASSERT_TRUE(rows.has_value());
        EXPECT_EQ(*rows, expected);
      }
    }
  };
  // A copy of the table, indexed as a load's scratch table is.
  conn_->execSQL(
      "DROP TABLE IF EXISTS tmp_ConsSATBomqb; CREATE TABLE tmp_ConsSATBomqb (Consecutivo INTEGER PRIMARY KEY, "
      "Nivel INT, Pid_NoParte VARCHAR(50), CantExp DECIMAL(28,8), Par_Descripcion VARCHAR(300), FechaBom DATETIME);"
      "INSERT INTO tmp_ConsSATBomqb SELECT * FROM tmp_ConsSATBomqa;"
      "UPDATE tmp_ConsSATBomqb SET Pid_NoParte = 'MP-A  ' WHERE Consecutivo % 13 = 0");
  for (const std::string& sql : TStagedViewFrame::indexStatements(kCopy, "tmp_ConsSATBomqb", indexed(), true))
    conn_->execSQL(sql);
  check("first load");
  conn_->execSQL(
      "DELETE FROM tmp_ConsSATBomqb WHERE Consecutivo % 3 = 0;"
      "UPDATE tmp_ConsSATBomqb SET Nivel = 120, Pid_NoParte = 'mp-A2x' WHERE Consecutivo % 5 = 0");
  check("filled anew");

  // One range among other conditions is counted by the statement.
  auto two = [](const std::string& f) { return f == "Nivel" ? "1" : f == "Pid_NoParte" ? "MP" : ""; };
  EXPECT_EQ(TStagedViewFrame::filterOf(grid(), two, {"Par_Descripcion"}, {"FechaBom"}, indexed()).rangeField, "");

  // A column of more distinct values than kept keeps no counts.
  conn_->execSQL(
      "DROP TABLE IF EXISTS tmp_Muchos; CREATE TABLE tmp_Muchos (Consecutivo INTEGER PRIMARY KEY, Clave VARCHAR(20));"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(StagedValueCounts::kMaxValues + 1) +
      ") INSERT INTO tmp_Muchos (Clave) SELECT 'C' || i FROM n;"
      "CREATE INDEX IX_Muchos ON tmp_Muchos (Clave COLLATE NOCASE)");
  EXPECT_FALSE(StagedValueCounts::read(conn_, "dbo.[tmp_Muchos]", {"Clave", false}).has_value());
  conn_->execSQL("DELETE FROM tmp_Muchos WHERE Consecutivo = 1");
  EXPECT_TRUE(StagedValueCounts::read(conn_, "dbo.[tmp_Muchos]", {"Clave", false}).has_value());
  conn_->execSQL("DROP TABLE tmp_Muchos; DROP TABLE tmp_ConsSATBomqb");
}

}  // namespace
}  // namespace orva::views
