// Stopping a connection's running statement from another thread, on both
// engines (the embedded one through sqlite3_interrupt and its progress
// handler, the SQL Server one through SQLCancel, run here against the SQLite
// ODBC driver): the statement fails with HY008, the stop stays until reset
// so that the next statement of the work does not start, and after reset the
// connection serves as before.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/platform/db/DbFixture.h"

namespace orva::db::test {
namespace {

// A statement that never ends by itself.
constexpr const char* kEndless = "WITH c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT COUNT(*) AS n FROM c";

class DbInterrupt : public ::testing::TestWithParam<const char*> {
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

  DbFolder folder_;
  std::unique_ptr<Connection> conn_;
};

TEST_P(DbInterrupt, StopsTheRunningStatementAndTheNextUntilReset) {
  std::thread stopper([handle = conn_->interruptHandle()] {
    // Neither engine tells when a statement has started, so the stop comes a
    // moment after it was sent. Too early a stop cannot hang or fail the
    // test: it is sticky and fails the statement when it starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    handle->interrupt();
  });
  const auto start = std::chrono::steady_clock::now();
  try {
    scalar(*conn_, kEndless);
    ADD_FAILURE() << "la instrucción sin fin terminó";
  } catch (const DbError& e) {
    EXPECT_EQ(e.sqlState(), kCancelledSqlState) << e.what();
  }
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  // The stop holds for what the work would run next.
  try {
    scalar(*conn_, "SELECT COUNT(*) FROM T");
    ADD_FAILURE() << "una instrucción corrió tras la interrupción";
  } catch (const DbError& e) {
    EXPECT_EQ(e.sqlState(), kCancelledSqlState) << e.what();
  }

  conn_->interruptHandle()->reset();
  EXPECT_EQ(scalar(*conn_, "SELECT COUNT(*) FROM T"), "2");
}

TEST_P(DbInterrupt, StopsAResultBeingRead) {
  Query q(conn_.get());
  q.setSQL("WITH c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000) SELECT x FROM c");
  q.fetchOptions().mode = FetchMode::Forward;
  q.fetchOptions().rowsetSize = 10;
  q.open();
  conn_->interruptHandle()->interrupt();
  try {
    while (!q.eof()) q.next();
    ADD_FAILURE() << "se leyeron todas las filas";
  } catch (const DbError& e) {
    EXPECT_EQ(e.sqlState(), kCancelledSqlState) << e.what();
  }
  q.close();
  conn_->interruptHandle()->reset();
  EXPECT_EQ(scalar(*conn_, "SELECT COUNT(*) FROM T"), "2");
}

INSTANTIATE_TEST_SUITE_P(Engines, DbInterrupt, ::testing::Values("sqlite", "odbc"));

}  // namespace
}  // namespace orva::db::test
