// Reopening a dropped connection: a statement is retried only when it cannot
// have been applied. The engine under test wraps a real embedded engine and
// drops the "link" before or after handing the statement on, as a server that
// goes away before or after running it.
#include <gtest/gtest.h>

#include "platform/db/Engine.h"
#include "platform/db/RowStore.h"
#include "tests/platform/db/DbFixture.h"

namespace orva::db::test {
namespace {

enum class Drop { Never, BeforeSend, AfterRun };

// The embedded engine with one injected failure: the next statement fails
// with SQLSTATE 08S01, before reaching the engine or after it ran.
class FaultyEngine final : public Engine {
 public:
  FaultyEngine(std::unique_ptr<Engine> inner, Drop& drop) : inner_(std::move(inner)), drop_(drop) {}
  std::unique_ptr<Cursor> execute(std::string_view sql, const Params& params) override {
    Drop d = std::exchange(drop_, Drop::Never);
    DbError lost("Error de base de datos: Communication link failure", "Communication link failure", "08S01");
    if (d == Drop::BeforeSend) throw lost.setBeforeSend(true);
    auto cursor = inner_->execute(sql, params);
    if (d == Drop::AfterRun) throw lost;
    return cursor;
  }

 private:
  std::unique_ptr<Engine> inner_;
  Drop& drop_;
};

class DbReconnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.create("ORVAP_main", "CREATE TABLE Contador (N INTEGER); INSERT INTO Contador VALUES (0);");
    engine_ = reconnectingEngine([this] {
      ++opens_;
      return std::make_unique<FaultyEngine>(openSqliteEngine(folder_.path(), "ORVAP_main"), drop_);
    });
  }
  std::int64_t counter() {
    auto c = engine_->execute("SELECT N FROM Contador", {});
    RowStore rows(1);
    c->fetch(rows, -1);
    return RowStore::integer(rows.at(0, 0));
  }

  DbFolder folder_;
  Drop drop_ = Drop::Never;
  int opens_ = 0;
  std::unique_ptr<Engine> engine_;
};

TEST_F(DbReconnectTest, RetriesOnlyWhatCannotHaveBeenApplied) {
  const char* kIncrement = "UPDATE Contador SET N = N + 1";
  struct Case {
    const char* name;
    const char* sql;
    Drop drop;
    bool fails;          // the caller sees the failure
    int reopens;         // connections opened again
    std::int64_t delta;  // change of the counter
  } cases[] = {
      {"write dropped before sending", kIncrement, Drop::BeforeSend, false, 1, 1},
      {"write dropped after running", kIncrement, Drop::AfterRun, true, 0, 1},  // never twice
      {"read dropped after running", "SELECT N FROM Contador", Drop::AfterRun, false, 1, 0},
      {"batch led by a read, dropped after running", "SELECT N FROM Contador; UPDATE Contador SET N = N + 1",
       Drop::AfterRun, true, 0, 1},
      {"no failure", kIncrement, Drop::Never, false, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::int64_t before = counter();
    int opensBefore = opens_;
    drop_ = c.drop;
    if (c.fails) {
      try {
        engine_->execute(c.sql, {});
        ADD_FAILURE() << "sin error";
      } catch (const DbError& e) {
        EXPECT_EQ(e.sqlState(), "08S01") << e.what();
      }
    } else {
      EXPECT_NO_THROW(engine_->execute(c.sql, {}));
    }
    EXPECT_EQ(opens_ - opensBefore, c.reopens);
    EXPECT_EQ(counter() - before, c.delta);
  }
}

TEST_F(DbReconnectTest, NoReopenUnderAnOpenCursor) {
  auto reading = engine_->execute("SELECT N FROM Contador", {});
  drop_ = Drop::BeforeSend;
  EXPECT_THROW(engine_->execute("SELECT N FROM Contador", {}), DbError);
  EXPECT_EQ(opens_, 1);
  RowStore rows(1);
  EXPECT_TRUE(reading->fetch(rows, -1));  // the open cursor still reads its engine
  EXPECT_EQ(rows.rows(), 1u);
}

TEST(DbReadOnlyStatement, OnlyPlainSelectsCount) {
  struct Case {
    const char* sql;
    bool readOnly;
  } cases[] = {
      {"SELECT a FROM T WHERE b = :b", true},
      {"  select 'UPDATE' AS x", true},  // words inside literals do not count
      {"SELECT a INTO #t FROM T", false},
      {"UPDATE Cf_APIKeys SET N = N + 1", false},
      {"EXEC TR_GeneraTransSATBomTabla 'u'", false},
      {"SELECT 1; DELETE FROM T", false},
      {"WITH X AS (SELECT 1 AS N) DELETE FROM T", false},
      {"SELECT 'sin cerrar", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isReadOnlyStatement(c.sql), c.readOnly) << c.sql;
}

}  // namespace
}  // namespace orva::db::test
