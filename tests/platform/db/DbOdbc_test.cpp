// The SQL Server engine's ODBC code, run against a real ODBC driver: the SQLite
// ODBC driver registered as "SQLite3". Binding, fetching and type mapping go
// through the same calls as with FreeTDS.
#include <gtest/gtest.h>

#include "tests/platform/db/DbFixture.h"

namespace orva::db::test {
namespace {

class DbOdbcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.create("odbc",
                   "CREATE TABLE T (Id INTEGER, Nombre VARCHAR(50), Importe DECIMAL(18,4), Fecha TIMESTAMP, "
                   "Factor DOUBLE, Nota VARCHAR(10));");
    conn_ = std::make_unique<Connection>(
        std::vector<std::string>{"DriverID=MSSQL", "Engine=mssql", "ODBCDriver=SQLite3",
                                 "Database=" + (folder_.path() / "odbc.db").string(), "LoginTimeout=3"});
    try {
      conn_->open();
    } catch (const DbError& e) {
      GTEST_SKIP() << "controlador ODBC SQLite3 no disponible: " << e.what();
    }
  }
  DbFolder folder_;
  std::unique_ptr<Connection> conn_;
};

TEST_F(DbOdbcTest, BindsFetchesAndMapsTypes) {
  Params p{{"Id", 7},
           {"Nombre", "Añil, \"ñ\"  "},
           {"Importe", *Decimal::parse("1234.5678")},
           {"Fecha", DateTime{2024, 1, 31, 23, 59, 58, 0}},
           {"Factor", 0.25},
           {"Nota", Value()}};
  EXPECT_EQ(conn_->execSQL("INSERT INTO T VALUES (:Id, :Nombre, :Importe, :Fecha, :Factor, :Nota)", p), 1);
  Query q(conn_.get());
  q.setSQL("SELECT Id, Nombre, Importe, Fecha, Factor, Nota FROM T WHERE Id = :id AND Nombre <> :ID");
  q.paramByName("Id") = 7;  // both occurrences get the one value
  q.open();
  ASSERT_FALSE(q.eof());
  EXPECT_EQ(q.field(0).asInt64(), 7);
  EXPECT_EQ(q.field(1).asString(), "Añil, \"ñ\"");  // UTF-8 kept, trailing blanks trimmed
  EXPECT_EQ(q.field(1).dataType(), FieldType::String);
  EXPECT_EQ(q.field(2).asDecimal().toPlainString(), "1234.5678");
  EXPECT_EQ(q.field(3).dataType(), FieldType::DateTime);
  EXPECT_EQ(q.field(3).asDateTime(), (DateTime{2024, 1, 31, 23, 59, 58, 0}));
  EXPECT_EQ(q.field(4).dataType(), FieldType::Double);
  EXPECT_DOUBLE_EQ(q.field(4).asDouble(), 0.25);
  EXPECT_TRUE(q.field(5).isNull());
  q.next();
  EXPECT_TRUE(q.eof());
}

TEST_F(DbOdbcTest, DriverErrorsCarryTheirMessage) {
  try {
    conn_->execSQL("SELECT * FROM NoExiste");
    FAIL() << "sin error";
  } catch (const DbError& e) {
    EXPECT_NE(e.engineMessage().find("NoExiste"), std::string::npos) << e.what();
  }
}

TEST(DbOdbcConnectTest, RefusedServerFailsFastWithTheDriverMessage) {
  // Nothing listens on this port: the driver refuses at once, never waits.
  Connection c({"DriverID=MSSQL", "Engine=mssql", "Server=127.0.0.1,1", "Database=ORVAP_main", "User_Name=sa",
                "Password=x", "LoginTimeout=2"});
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(c.open(), DbError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(c.connected());
}

}  // namespace
}  // namespace orva::db::test
