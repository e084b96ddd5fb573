// Helpers of the data-access tests: a folder of database files built with the
// engine's own library, and connections to it.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/db/DataAccess.h"

namespace orva::db::test {

class DbFolder {
 public:
  DbFolder() {
    char tmpl[] = "/tmp/orva-db-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
  }
  ~DbFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

  // Creates (or extends) database `name` (file name.db) by running `sql`.
  void create(const std::string& name, const std::string& sql) const {
    sqlite3* db = nullptr;
    std::string file = (path_ / (name + ".db")).string();
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open " + file);
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "";
      sqlite3_free(err);
      sqlite3_close(db);
      throw std::runtime_error("fixture SQL failed: " + msg);
    }
    sqlite3_close(db);
  }

  std::unique_ptr<Connection> connect(const std::string& database = "ORVAP_main") const {
    auto c = std::make_unique<Connection>(std::vector<std::string>{"DriverID=MSSQL", "Engine=sqlite",
                                                                   "Server=" + path_.string(), "Database=" + database,
                                                                   "User_Name=sa", "Password=x", "Pooled=True"});
    c->open();
    return c;
  }

  // A connection to `database` through the ODBC engine and the SQLite3 ODBC
  // driver, not yet opened (the driver may be missing: the caller decides).
  std::unique_ptr<Connection> odbcConnection(const std::string& database = "ORVAP_main") const {
    return std::make_unique<Connection>(std::vector<std::string>{"DriverID=MSSQL", "Engine=mssql", "ODBCDriver=SQLite3",
                                                                 "Database=" + (path_ / (database + ".db")).string(),
                                                                 "LoginTimeout=3"});
  }

 private:
  std::filesystem::path path_;
};

// One value of a one-row statement, as text ("<NULL>" for NULL).
inline std::string scalar(Connection& c, const std::string& sql, const Params& params = {}) {
  Query q(&c);
  q.setSQL(sql);
  for (const auto& p : params) q.paramByName(p.name()) = p.value();
  q.open();
  if (q.eof()) return "<sin filas>";
  return q.field(0).isNull() ? "<NULL>" : q.field(0).asString();
}

}  // namespace orva::db::test
