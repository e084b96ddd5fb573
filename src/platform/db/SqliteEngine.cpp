// The embedded engine: an installation is a folder of SQLite database files.
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "platform/db/DbError.h"
#include "platform/db/Engine.h"
#include "platform/db/RowStore.h"
#include "platform/db/SqliteFunctions.h"
#include "platform/db/SqliteProcedures.h"
#include "platform/base/Text.h"
#include "platform/db/TsqlTranslator.h"

namespace orva::db {

namespace fs = std::filesystem;

// Compiled limit of attached databases of the engine (cannot be raised).
constexpr int kMaxAttached = 10;

ColumnInfo columnInfoFromDeclaredType(std::string name, std::string_view declared) {
  ColumnInfo c;
  c.name = std::move(name);
  std::string u = text::toUpper(declared);
  std::string base = u.substr(0, u.find('('));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  std::vector<int> args;
  if (std::size_t open = u.find('('); open != std::string::npos) {
    const char* p = u.c_str() + open + 1;
    while (*p) {
      char* end;
      long v = std::strtol(p, &end, 10);
      if (end == p) break;
      args.push_back(static_cast<int>(v));
      p = end;
      while (*p == ' ' || *p == ',') ++p;
    }
  }
  if (base == "INT" || base == "INTEGER" || base == "INT IDENTITY" || base == "MEDIUMINT")
    c.type = FieldType::Integer;
  else if (base == "SMALLINT" || base == "TINYINT")
    c.type = FieldType::SmallInt;
  else if (base == "BIGINT")
    c.type = FieldType::Int64;
  else if (base == "BIT" || base == "BOOLEAN")
    c.type = FieldType::Boolean;
  else if (base == "FLOAT" || base == "REAL" || base == "DOUBLE" || base == "DOUBLE PRECISION")
    c.type = FieldType::Double;
  else if (base == "MONEY" || base == "SMALLMONEY") {
    c.type = FieldType::Currency;
    c.precision = 19;
    c.scale = 4;
  } else if (base == "DECIMAL" || base == "NUMERIC") {
    c.precision = args.size() > 0 ? args[0] : 18;
    c.scale = args.size() > 1 ? args[1] : 0;
    c.type = (c.precision <= 28 && c.scale <= 8) ? FieldType::Decimal : FieldType::Double;
  } else if (base == "DATETIME" || base == "SMALLDATETIME" || base == "DATETIME2" || base == "TIMESTAMP")
    c.type = FieldType::DateTime;
  else if (base == "DATE")
    c.type = FieldType::Date;
  else if (base.find("CHAR") != std::string::npos || base == "TEXT" || base == "NTEXT" || base == "CLOB") {
    c.type = FieldType::String;
    c.size = args.empty() ? 0 : args[0];
  } else
    c.type = FieldType::Other;
  return c;
}

namespace {

DbError engineError(sqlite3* db, const std::string& what) {
  std::string msg = db ? sqlite3_errmsg(db) : "sin memoria";
  return DbError(what + ": " + msg, msg, {}, db ? sqlite3_extended_errcode(db) : 0);
}

class SqliteEngine;

// A value bound to a statement of the embedded engine.
void bindValue(sqlite3_stmt* st, int index, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      sqlite3_bind_null(st, index);
      break;
    case Value::Kind::Integer:
      sqlite3_bind_int64(st, index, v.integer());
      break;
    case Value::Kind::Boolean:
      sqlite3_bind_int(st, index, v.boolean() ? 1 : 0);
      break;
    case Value::Kind::Double:
      sqlite3_bind_double(st, index, v.real());
      break;
    case Value::Kind::Decimal: {
      const Decimal& d = v.decimal();
      if (d.scale() == 0 && d.unscaled() <= INT64_MAX && d.unscaled() >= INT64_MIN)
        sqlite3_bind_int64(st, index, static_cast<sqlite3_int64>(d.unscaled()));
      else
        sqlite3_bind_double(st, index, d.toDouble());
      break;
    }
    case Value::Kind::DateTime: {
      std::string s = v.dateTime().toString();
      sqlite3_bind_text(st, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      break;
    }
    case Value::Kind::Text: {
      // Dates sent as text ('yyyymmdd', 'yyyy-mm-dd') are stored and compared
      // in the date-time form, as SQL Server converts them for date columns.
      const std::string& s = v.text();
      if ((s.size() == 8 || s.size() == 10) && (s.size() == 10 || s[0] == '1' || s[0] == '2'))
        if (auto d = DateTime::parse(s)) {
          std::string iso = d->toString();
          sqlite3_bind_text(st, index, iso.data(), static_cast<int>(iso.size()), SQLITE_TRANSIENT);
          break;
        }
      sqlite3_bind_text(st, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      break;
    }
  }
}

bool looksLikeDateTime(std::string_view s) {
  return s.size() >= 19 && s.size() <= 23 && s[4] == '-' && s[7] == '-' && s[10] == ' ' && s[13] == ':' &&
         DateTime::parse(s).has_value();
}

class SqliteCursor final : public Cursor {
 public:
  SqliteCursor(sqlite3_stmt* st, bool hasRow, std::int64_t changes, std::vector<std::string> uses,
               std::map<std::string, int>* busy)
      : st_(st), hasRow_(hasRow), changes_(changes), uses_(std::move(uses)), busy_(busy) {
    int n = sqlite3_column_count(st_);
    for (int i = 0; i < n; ++i) {
      const char* decl = sqlite3_column_decltype(st_, i);
      ColumnInfo c = columnInfoFromDeclaredType(sqlite3_column_name(st_, i), decl ? decl : "");
      inferred_.push_back(decl == nullptr || *decl == '\0');
      if (inferred_.back()) c.type = FieldType::Other;
      columns_.push_back(std::move(c));
    }
    for (const auto& u : uses_) ++(*busy_)[u];
    if (!hasRow_) release();
  }
  ~SqliteCursor() override { release(); }

  const std::vector<ColumnInfo>& columns() const override { return columns_; }
  std::int64_t rowsAffected() const override { return changes_; }

  bool fetch(RowStore& rows, std::int64_t maxRows) override {
    const int n = static_cast<int>(columns_.size());
    std::int64_t fetched = 0;
    std::size_t firstRow = rows.rows();
    while (hasRow_ && (maxRows < 0 || fetched < maxRows)) {
      Cell* cells = rows.appendRow();
      for (int i = 0; i < n; ++i) readCell(rows, cells, i);
      ++fetched;
      int rc = sqlite3_step(st_);
      if (rc == SQLITE_ROW) continue;
      hasRow_ = false;
      if (rc != SQLITE_DONE) {
        DbError e = engineError(sqlite3_db_handle(st_), "Error de base de datos");
        release();
        throw e;
      }
    }
    if (firstFetch_) {
      firstFetch_ = false;
      inferTypes(rows, firstRow);
    }
    if (!hasRow_) release();
    return !hasRow_;
  }

 private:
  void release() {
    if (st_) {
      sqlite3_finalize(st_);
      st_ = nullptr;
      for (const auto& u : uses_) --(*busy_)[u];
    }
  }

  void readCell(RowStore& rows, Cell* cells, int i) {
    Cell& c = cells[i];
    int t = sqlite3_column_type(st_, i);
    if (t == SQLITE_NULL) return;
    const ColumnInfo& col = columns_[i];
    switch (col.type) {
      case FieldType::Decimal:
      case FieldType::Currency:
        if (t == SQLITE_INTEGER) {
          rows.setDecimal(c, Decimal::fromInt64(sqlite3_column_int64(st_, i)).rescaled(col.scale));
          return;
        }
        if (t == SQLITE_FLOAT) {
          if (auto d = Decimal::fromDouble(sqlite3_column_double(st_, i), col.scale))
            rows.setDecimal(c, *d);
          else
            RowStore::setDouble(c, sqlite3_column_double(st_, i));
          return;
        }
        if (t == SQLITE_TEXT) {
          std::string_view s = columnText(i);
          if (auto d = Decimal::parse(text::trimRight(s))) {
            rows.setDecimal(c, d->scale() <= col.scale ? d->rescaled(col.scale) : *d);
            return;
          }
        }
        break;
      case FieldType::Date:
      case FieldType::DateTime:
        if (t == SQLITE_TEXT) {
          std::string_view s = text::trimRight(columnText(i));
          if (auto d = DateTime::parse(s)) {
            RowStore::setDateTime(c, *d);
            return;
          }
        }
        break;
      case FieldType::Boolean:
        if (t == SQLITE_INTEGER) {
          RowStore::setBoolean(c, sqlite3_column_int64(st_, i) != 0);
          return;
        }
        break;
      case FieldType::Double:
        if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) {
          RowStore::setDouble(c, sqlite3_column_double(st_, i));
          return;
        }
        break;
      default:
        break;
    }
    switch (t) {
      case SQLITE_INTEGER:
        RowStore::setInteger(c, sqlite3_column_int64(st_, i));
        break;
      case SQLITE_FLOAT:
        RowStore::setDouble(c, sqlite3_column_double(st_, i));
        break;
      default: {
        std::string_view s = text::trimRight(columnText(i));
        if (col.type == FieldType::DateTime || col.type == FieldType::Date) {
          if (auto d = DateTime::parse(s)) {
            RowStore::setDateTime(c, *d);
            break;
          }
        }
        rows.setText(c, s);
      }
    }
  }

  std::string_view columnText(int i) {
    const unsigned char* p = sqlite3_column_text(st_, i);
    return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st_, i))};
  }

  // Columns without a declared type (expressions) take their type from the
  // values of the first row set: all integers -> Int64, any real -> Double,
  // all date-time texts "yyyy-mm-dd hh:nn:ss[.fff]" -> DateTime, else String.
  void inferTypes(RowStore& rows, std::size_t firstRow) {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (!inferred_[i]) continue;
      bool anyValue = false, allInt = true, allNum = true, allDate = true;
      for (std::size_t r = firstRow; r < rows.rows(); ++r) {
        const Cell& c = rows.at(r, static_cast<int>(i));
        if (c.kind == CellKind::Null) continue;
        anyValue = true;
        allInt = allInt && c.kind == CellKind::Integer;
        allNum = allNum && (c.kind == CellKind::Integer || c.kind == CellKind::Double);
        allDate = allDate && c.kind == CellKind::Text && looksLikeDateTime(RowStore::textOf(c));
      }
      FieldType type = !anyValue ? FieldType::String
                       : allInt  ? FieldType::Int64
                       : allNum  ? FieldType::Double
                       : allDate ? FieldType::DateTime
                                 : FieldType::String;
      columns_[i].type = type;
      if (type == FieldType::DateTime) {
        for (std::size_t r = firstRow; r < rows.rows(); ++r) {
          Cell& c = rows.at(r, static_cast<int>(i));
          if (c.kind == CellKind::Text) RowStore::setDateTime(c, *DateTime::parse(RowStore::textOf(c)));
        }
      } else if (type == FieldType::Double) {
        for (std::size_t r = firstRow; r < rows.rows(); ++r) {
          Cell& c = rows.at(r, static_cast<int>(i));
          if (c.kind == CellKind::Integer) RowStore::setDouble(c, static_cast<double>(RowStore::integer(c)));
        }
      }
    }
  }

  sqlite3_stmt* st_;
  bool hasRow_;
  std::int64_t changes_;
  std::vector<std::string> uses_;
  std::map<std::string, int>* busy_;
  std::vector<ColumnInfo> columns_;
  std::vector<bool> inferred_;
  bool firstFetch_ = true;
};

// A finished statement without rows.
class DoneCursor final : public Cursor {
 public:
  explicit DoneCursor(std::int64_t changes) : changes_(changes) {}
  const std::vector<ColumnInfo>& columns() const override { return columns_; }
  bool fetch(RowStore&, std::int64_t) override { return true; }
  std::int64_t rowsAffected() const override { return changes_; }

 private:
  std::int64_t changes_;
  std::vector<ColumnInfo> columns_;
};

class SqliteEngine final : public Engine {
 public:
  SqliteEngine(fs::path folder, std::string database)
      : folder_(std::move(folder)), main_(std::move(database)), translator_(main_) {
    std::error_code ec;
    if (!fs::is_directory(folder_, ec)) throw DbError("No existe la carpeta de bases de datos: " + folder_.string());
    fs::path file = fileOf(main_);
    if (file.empty())
      throw DbError("No existe la base de datos " + main_ + " (archivo " + (folder_ / (main_ + ".db")).string() + ").");
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      DbError e = engineError(db_, "No se pudo abrir la base de datos " + main_);
      sqlite3_close(db_);
      throw e;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 10000);
    // Reading the catalogue finds a file that is not a database now rather
    // than at the first statement.
    char* err = nullptr;
    if (sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errmsg(db_);
      sqlite3_free(err);
      sqlite3_close(db_);
      throw DbError("No se pudo abrir la base de datos " + main_ + ": " + msg, msg);
    }
    try {
      registerSqliteFunctions(db_);
    } catch (...) {
      sqlite3_close(db_);
      throw;
    }
  }

  ~SqliteEngine() override { sqlite3_close_v2(db_); }

  std::unique_ptr<Cursor> execute(std::string_view sql, const Params& params) override {
    std::vector<std::string> names;
    std::vector<std::vector<Token>> statements = translator_.split(sql, names);
    std::vector<Value> values;
    for (const auto& n : names) {
      const Param* p = params.find(n);
      values.push_back(p ? p->value() : Value());
    }
    if (statements.empty()) return std::make_unique<DoneCursor>(0);
    // A batch of several statements, or a procedure, is all or nothing.
    bool guarded = statements.size() > 1 || isExec(statements[0]);
    if (guarded) run("SAVEPOINT orva_batch");
    try {
      std::unique_ptr<Cursor> last;
      for (std::size_t i = 0; i < statements.size(); ++i) {
        last.reset();
        last = runStatement(std::move(statements[i]), values);
      }
      if (guarded) run("RELEASE orva_batch");
      return last;
    } catch (...) {
      if (guarded) {
        sqlite3_exec(db_, "ROLLBACK TO orva_batch", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "RELEASE orva_batch", nullptr, nullptr, nullptr);
      }
      throw;
    }
  }

 private:
  static bool isExec(const std::vector<Token>& st) {
    return !st.empty() && st[0].kind == TokKind::Word &&
           (text::iequals(st[0].text, "EXEC") || text::iequals(st[0].text, "EXECUTE"));
  }

  void run(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "";
      sqlite3_free(err);
      throw DbError("Error de base de datos: " + msg, msg);
    }
  }

  std::unique_ptr<Cursor> runStatement(std::vector<Token> tokens, const std::vector<Value>& values) {
    TranslatedStatement t = translator_.translate(std::move(tokens));
    switch (t.kind) {
      case TranslatedStatement::Kind::Skip:
        return std::make_unique<DoneCursor>(0);
      case TranslatedStatement::Kind::If: {
        auto cond = prepareAndStep(t, values);
        RowStore rs(1);
        cond->fetch(rs, 1);
        bool holds = rs.rows() == 1 && rs.at(0, 0).kind == CellKind::Integer && RowStore::integer(rs.at(0, 0)) != 0;
        cond.reset();
        if (!holds) return std::make_unique<DoneCursor>(0);
        return runStatement(std::move(t.body), values);
      }
      case TranslatedStatement::Kind::Exec: {
        std::vector<Value> args;
        if (!t.sql.empty()) {
          auto c = prepareAndStep(t, values);
          RowStore rs(static_cast<int>(c->columns().size()));
          c->fetch(rs, 1);
          for (int k = 0; k < rs.columns(); ++k) args.push_back(RowStore::value(rs.at(0, k)));
        }
        if (!runEmbeddedProcedure(*this, t.procedure, args))
          throw DbError("No existe el procedimiento almacenado '" + t.procedure + "'.",
                        "Could not find stored procedure '" + t.procedure + "'.");
        return std::make_unique<DoneCursor>(0);
      }
      case TranslatedStatement::Kind::Plain:
        return prepareAndStep(t, values);
    }
    return std::make_unique<DoneCursor>(0);
  }

  std::unique_ptr<Cursor> prepareAndStep(const TranslatedStatement& t, const std::vector<Value>& values) {
    attach(t.databases);
    if (t.usesDatabaseList) refreshDatabaseList();
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, t.sql.c_str(), static_cast<int>(t.sql.size()), &st, &tail) != SQLITE_OK) {
      DbError e = engineError(db_, "Error de base de datos");
      sqlite3_finalize(st);
      throw e;
    }
    if (st == nullptr) return std::make_unique<DoneCursor>(0);
    int count = sqlite3_bind_parameter_count(st);
    for (int k = 1; k <= count; ++k) {
      const char* pname = sqlite3_bind_parameter_name(st, k);
      if (pname == nullptr) continue;
      std::size_t index = static_cast<std::size_t>(std::atoi(pname + 1));
      if (index >= 1 && index <= values.size()) bindValue(st, k, values[index - 1]);
    }
    int total = sqlite3_total_changes(db_);
    int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      DbError e = engineError(db_, "Error de base de datos");
      sqlite3_finalize(st);
      throw e;
    }
    std::int64_t changes = sqlite3_stmt_readonly(st) ? 0 : sqlite3_total_changes(db_) - total;
    if (sqlite3_column_count(st) == 0) {
      sqlite3_finalize(st);
      return std::make_unique<DoneCursor>(changes);
    }
    std::vector<std::string> uses;
    for (const auto& d : t.databases) uses.push_back(text::toUpper(d));
    return std::make_unique<SqliteCursor>(st, rc == SQLITE_ROW, changes, std::move(uses), &busy_);
  }

  // The file of a database of the folder, matched without regard to case;
  // empty when there is none.
  fs::path fileOf(const std::string& name) const {
    fs::path exact = folder_ / (name + ".db");
    std::error_code ec;
    if (fs::is_regular_file(exact, ec)) return exact;
    for (const auto& e : fs::directory_iterator(folder_, ec)) {
      if (!e.is_regular_file() || e.path().extension() != ".db") continue;
      if (text::iequals(e.path().stem().string(), name)) return e.path();
    }
    return {};
  }

  // Attaches the databases a statement names; detaches the least recently used
  // ones that no running statement needs when the engine's limit is reached.
  void attach(const std::vector<std::string>& names) {
    std::set<std::string> wanted;
    for (const auto& n : names) wanted.insert(text::toUpper(n));
    if (wanted.size() > static_cast<std::size_t>(kMaxAttached))
      throw DbError("La instrucción usa " + std::to_string(wanted.size()) +
                    " bases de datos además de la principal; el motor integrado admite como máximo " +
                    std::to_string(kMaxAttached) + " a la vez.");
    ++clock_;
    for (const auto& n : names) {
      std::string key = text::toUpper(n);
      auto it = attached_.find(key);
      if (it != attached_.end()) {
        it->second = clock_;
        continue;
      }
      fs::path file = fileOf(n);
      if (file.empty())
        throw DbError("La base de datos '" + n + "' no existe en el servidor.",
                      "Database '" + n + "' does not exist. Make sure that the name is entered correctly.");
      while (attached_.size() >= static_cast<std::size_t>(kMaxAttached)) {
        std::string victim;
        std::uint64_t oldest = UINT64_MAX;
        for (const auto& [k, used] : attached_)
          if (!wanted.count(k) && busy_[k] == 0 && used < oldest) {
            oldest = used;
            victim = k;
          }
        if (victim.empty())
          throw DbError("Hay demasiadas bases de datos en uso a la vez; el motor integrado admite como máximo " +
                        std::to_string(kMaxAttached) + ". Cierre consultas abiertas e intente de nuevo.");
        detach(victim);
      }
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db_, "ATTACH DATABASE ?1 AS ?2", -1, &st, nullptr);
      sqlite3_bind_text(st, 1, file.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, n.c_str(), -1, SQLITE_TRANSIENT);
      int rc = sqlite3_step(st);
      sqlite3_finalize(st);
      if (rc != SQLITE_DONE) throw engineError(db_, "No se pudo abrir la base de datos " + n);
      // A file that is not a database fails on first read: check now.
      std::string probe = "SELECT count(*) FROM \"" + n + "\".sqlite_master";
      char* err = nullptr;
      if (sqlite3_exec(db_, probe.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "";
        sqlite3_free(err);
        sqlite3_stmt* d = nullptr;
        sqlite3_prepare_v2(db_, "DETACH DATABASE ?1", -1, &d, nullptr);
        sqlite3_bind_text(d, 1, n.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(d);
        sqlite3_finalize(d);
        throw DbError("No se pudo abrir la base de datos " + n + ": " + msg, msg);
      }
      attached_[key] = clock_;
    }
  }

  void detach(const std::string& key) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "DETACH DATABASE ?1", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw engineError(db_, "No se pudo cerrar la base de datos " + key);
    attached_.erase(key);
  }

  // The databases present: the .db files of the folder.
  void refreshDatabaseList() {
    run("CREATE TEMP TABLE IF NOT EXISTS orva_sysdatabases (name TEXT COLLATE NOCASE, dbid INTEGER)");
    run("DELETE FROM temp.orva_sysdatabases");
    std::vector<std::string> stems;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder_, ec))
      if (e.is_regular_file() && e.path().extension() == ".db") stems.push_back(e.path().stem().string());
    std::sort(stems.begin(), stems.end());
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO temp.orva_sysdatabases (name, dbid) VALUES (?1, ?2)", -1, &st, nullptr);
    int id = 5;
    for (const auto& s : stems) {
      sqlite3_bind_text(st, 1, s.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 2, id++);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
  }

  fs::path folder_;
  std::string main_;
  TsqlTranslator translator_;
  sqlite3* db_ = nullptr;
  std::map<std::string, std::uint64_t> attached_;  // upper-case name -> last use
  std::map<std::string, int> busy_;                // running statements per attached name
  std::uint64_t clock_ = 0;
};

}  // namespace

std::unique_ptr<Engine> openSqliteEngine(const fs::path& folder, const std::string& database) {
  return std::make_unique<SqliteEngine>(folder, database);
}

}  // namespace orva::db
