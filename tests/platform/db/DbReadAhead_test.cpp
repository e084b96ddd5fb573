// A forward pass whose next row set is fetched on the query's own thread
// while the current one is read, on both engines (SQL Server's run here
// against the SQLite ODBC driver): the same rows and values as a pass that
// fetches in turn, whatever the row set size; a failure after some rows
// surfaces where it would have; a pass left in the middle (or finished with
// recordCount()/last()) leaves the connection serving.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/db/DbFixture.h"

namespace orva::db::test {
namespace {

// 2,500 rows of every kind, NULLs and empty texts among them.
constexpr const char* kRows =
    "WITH n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) SELECT i AS I, "
    "CASE WHEN i % 7 = 0 THEN NULL WHEN i % 5 = 0 THEN '' ELSE 'fila ' || i END AS T, "
    "CAST(i AS DECIMAL(18,4)) / 8 AS D, i * 0.5 AS R, "
    "'2024-03-' || (10 + i % 19) || ' 07:08:09' AS F FROM n";

class DbReadAhead : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    folder_.create("ORVAP_main", "CREATE TABLE T (Id INTEGER); INSERT INTO T VALUES (1), (2);");
    if (std::string(GetParam()) == "sqlite") {
      conn_ = folder_.connect();
      return;
    }
    conn_ = folder_.odbcConnection();
    try {
      conn_->open();
    } catch (const DbError& e) {
      GTEST_SKIP() << "controlador ODBC SQLite3 no disponible: " << e.what();
    }
  }

  // Every row of the pass as text, until eof() or the first failure (its
  // message is the last line).
  static std::vector<std::string> pass(Query& q) {
    std::vector<std::string> out;
    try {
      q.open();
      for (; !q.eof(); q.next()) {
        std::string row;
        for (int i = 0; i < q.fieldCount(); ++i) row += q.field(i).value().toString() + "|";
        out.push_back(std::move(row));
      }
    } catch (const DbError& e) {
      out.push_back(std::string("falla: ") + e.what());
    }
    return out;
  }
  std::vector<std::string> pass(const std::string& sql, int rowsetSize, bool readAhead) {
    Query q(conn_.get());
    q.setSQL(sql);
    q.fetchOptions() = {FetchMode::Forward, rowsetSize, readAhead};
    return pass(q);
  }

  DbFolder folder_;
  std::unique_ptr<Connection> conn_;
};

TEST_P(DbReadAhead, GivesTheRowsOfAPassInTurn) {
  for (int size : {1, 7, 1000, 2500, 4000}) {
    SCOPED_TRACE(size);
    const std::vector<std::string> inTurn = pass(kRows, size, false);
    ASSERT_EQ(inTurn.size(), 2500u);
    EXPECT_EQ(pass(kRows, size, true), inTurn);
  }
}

// A statement that fails at row 2,400 (an integer overflow): the rows of the
// row sets before it are read, then the failure, as without read-ahead; the
// connection then serves again.
TEST_P(DbReadAhead, AFailureAfterRowsSurfacesAtItsRowSet) {
  const std::string failing =
      "WITH n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
      "SELECT i AS I, CASE WHEN i = 2400 THEN abs(-9223372036854775807 - 1) ELSE i END AS X FROM n";
  for (int size : {7, 1000}) {
    SCOPED_TRACE(size);
    const std::vector<std::string> inTurn = pass(failing, size, false);
    // The SQLite ODBC driver steps the whole statement when it runs: the
    // failure comes at open there.
    if (std::string(GetParam()) == "sqlite") {
      ASSERT_GT(inTurn.size(), 1000u) << inTurn.back();
    }
    ASSERT_EQ(inTurn.back().rfind("falla: ", 0), 0u) << inTurn.back();
    EXPECT_EQ(pass(failing, size, true), inTurn);
    EXPECT_EQ(scalar(*conn_, "SELECT COUNT(*) FROM T"), "2");
  }
}

TEST_P(DbReadAhead, APassLeftOrFinishedAtOnceLeavesTheConnectionServing) {
  enum class End { Close, Destroy, RecordCount, Last };
  for (End end : {End::Close, End::Destroy, End::RecordCount, End::Last}) {
    SCOPED_TRACE(static_cast<int>(end));
    std::int64_t counted[2] = {0, 0};
    std::string last[2];
    for (bool readAhead : {false, true}) {
      auto q = std::make_unique<Query>(conn_.get());
      q->setSQL(kRows);
      q->fetchOptions() = {FetchMode::Forward, 100, readAhead};
      q->open();
      for (int i = 0; i < 250; ++i) q->next();  // into the third row set
      switch (end) {
        case End::Close:
          q->close();
          break;
        case End::Destroy:
          q.reset();
          break;
        case End::RecordCount:
          // The rest of the result joins the current row set.
          counted[readAhead] = q->recordCount();
          last[readAhead] = q->field(0).asString();
          break;
        case End::Last:
          q->last();
          last[readAhead] = q->field(0).asString() + " " + q->field(1).asString();
          break;
      }
      q.reset();
      EXPECT_EQ(scalar(*conn_, "SELECT COUNT(*) FROM T"), "2");
    }
    EXPECT_EQ(counted[1], counted[0]);
    EXPECT_EQ(last[1], last[0]);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, DbReadAhead, ::testing::Values("sqlite", "odbc"));

}  // namespace
}  // namespace orva::db::test
