// The embedded engine: an installation is a folder of SQLite database files.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "platform/base/Text.h"
#include "platform/db/DbError.h"
#include "platform/db/EmbeddedProcedures.h"
#include "platform/db/Engine.h"
#include "platform/db/RowStore.h"
#include "platform/db/SqliteFileBuffers.h"
#include "platform/db/SqliteFunctions.h"
#include "platform/db/SqliteHandle.h"
#include "platform/db/TsqlTranslator.h"

namespace orva::db {

namespace fs = std::filesystem;

// Compiled limit of attached databases of the engine (cannot be raised).
constexpr int kMaxAttached = 10;

double singlePrecision(float value) {
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  if (ec != std::errc()) return value;
  *end = '\0';
  return std::strtod(text, nullptr);
}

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
  else if (base == "SMALLINT")
    c.type = FieldType::SmallInt;
  else if (base == "TINYINT")
    c.type = FieldType::Byte;
  else if (base == "BIGINT")
    c.type = FieldType::Int64;
  else if (base == "BIT" || base == "BOOLEAN")
    c.type = FieldType::Boolean;
  else if (base == "FLOAT" || base == "DOUBLE" || base == "DOUBLE PRECISION")
    c.type = FieldType::Double;
  else if (base == "REAL")
    c.type = FieldType::Single;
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

// Statements kept prepared per engine for reuse; past this many the cache is
// emptied and fills again with what runs next.
constexpr std::size_t kMaxIdleStatements = 48;
// Translations of single plain statements kept per engine, the same way.
constexpr std::size_t kMaxCachedTranslations = 256;
// How long a statement waits for another connection's write lock.
constexpr int kBusyTimeoutMs = 10000;

class SqliteEngine;

// The error of a statement that failed while running. One stopped by the
// connection's interrupt carries HY008; one stopped by the engine's time
// limit (its progress handler interrupts it) the time-out state HYT00, as the
// ODBC engine's time-outs do.
DbError stepError(sqlite3* db, const StatementInterrupt* interrupt) {
  if (db && (sqlite3_extended_errcode(db) & 0xff) == SQLITE_INTERRUPT) {
    if (interrupt && interrupt->requested()) return cancelledError();
    return DbError("La instrucción excedió el tiempo máximo permitido.", sqlite3_errmsg(db), kTimeoutSqlState,
                   SQLITE_INTERRUPT);
  }
  return sqliteError(db, "Error de base de datos");
}

// What tells a database file apart from one put in its place (a restored
// backup is a new file under the old name) or one whose owner or permissions
// changed. Writes through the engine change none of it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path`; nullopt when it cannot be read.
std::optional<FileIdentity> identityOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino, st.st_mode, st.st_uid, st.st_gid};
}

// A value bound to a statement of the embedded engine. Returns the engine's
// result code.
int bindValue(sqlite3_stmt* st, int index, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return sqlite3_bind_null(st, index);
    case Value::Kind::Integer:
      return sqlite3_bind_int64(st, index, v.integer());
    case Value::Kind::Boolean:
      return sqlite3_bind_int(st, index, v.boolean() ? 1 : 0);
    case Value::Kind::Double:
      return sqlite3_bind_double(st, index, v.real());
    case Value::Kind::Decimal: {
      const Decimal& d = v.decimal();
      if (d.scale() == 0 && d.unscaled() <= INT64_MAX && d.unscaled() >= INT64_MIN)
        return sqlite3_bind_int64(st, index, static_cast<sqlite3_int64>(d.unscaled()));
      return sqlite3_bind_double(st, index, d.toDouble());
    }
    case Value::Kind::DateTime: {
      std::string s = v.dateTime().toString();
      return sqlite3_bind_text(st, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    case Value::Kind::Text: {
      // Bound as sent: the translation decides where text is read as a date
      // (where it is compared with a date-time, as SQL Server converts it).
      const std::string& s = v.text();
      return sqlite3_bind_text(st, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
  }
  return SQLITE_MISUSE;
}

bool looksLikeDateTime(std::string_view s) {
  return s.size() >= 19 && s.size() <= 23 && s[4] == '-' && s[7] == '-' && s[10] == ' ' && s[13] == ':' &&
         DateTime::parse(s).has_value();
}

// Where a cursor gives its statement back when its rows are read or it is
// destroyed: the engine that prepared it (which outlives its cursors, as a
// connection closes its queries before its engine).
class StatementHome {
 public:
  // `reusable` is false after an error of the statement.
  virtual void statementFinished(const std::string& sql, SqliteStatement st, const std::vector<std::string>& uses,
                                 bool reusable) = 0;
  // The connection's interrupt (null when there is none).
  virtual const StatementInterrupt* interruptHandle() const = 0;

 protected:
  ~StatementHome() = default;
};

class SqliteCursor final : public Cursor {
 public:
  SqliteCursor(StatementHome& home, std::string sql, SqliteStatement st, bool hasRow, std::int64_t changes,
               std::vector<std::string> uses)
      : home_(home),
        sql_(std::move(sql)),
        handle_(std::move(st)),
        st_(handle_.get()),
        hasRow_(hasRow),
        changes_(changes),
        uses_(std::move(uses)) {
    int n = sqlite3_column_count(st_);
    for (int i = 0; i < n; ++i) {
      const char* decl = sqlite3_column_decltype(st_, i);
      ColumnInfo c = columnInfoFromDeclaredType(sqlite3_column_name(st_, i), decl ? decl : "");
      inferred_.push_back(decl == nullptr || *decl == '\0');
      if (inferred_.back()) c.type = FieldType::Other;
      columns_.push_back(std::move(c));
    }
    if (!hasRow_) release(true);
  }
  ~SqliteCursor() override { release(true); }

  const std::vector<ColumnInfo>& columns() const override { return columns_; }
  std::int64_t rowsAffected() const override { return changes_; }

  bool fetch(RowStore& rows, std::int64_t maxRows) override {
    const int n = static_cast<int>(columns_.size());
    std::int64_t fetched = 0;
    std::size_t firstRow = rows.rows();
    while (hasRow_ && (maxRows < 0 || fetched < maxRows)) {
      Cell* cells = rows.appendRow();
      for (int i = 0; i < n; ++i) readCell(rows, cells, i);
      rows.commitRow();
      ++fetched;
      int rc = sqlite3_step(st_);
      if (rc == SQLITE_ROW) continue;
      hasRow_ = false;
      if (rc != SQLITE_DONE) {
        DbError e = stepError(sqlite3_db_handle(st_), home_.interruptHandle());
        release(false);
        throw e;
      }
    }
    if (firstFetch_) {
      firstFetch_ = false;
      inferTypes(rows, firstRow);
    }
    if (!hasRow_) release(true);
    return !hasRow_;
  }

 private:
  void release(bool reusable) {
    if (!handle_) return;
    st_ = nullptr;
    home_.statementFinished(sql_, std::move(handle_), uses_, reusable);
  }

  // The cell is read through the column's value: one call into the engine
  // per cell instead of one per property (each takes the connection's mutex).
  // The value is the statement's own and is read before the next step, by the
  // one thread that steps the statement.
  void readCell(RowStore& rows, Cell* cells, int i) {
    Cell& c = cells[i];
    sqlite3_value* v = sqlite3_column_value(st_, i);
    int t = sqlite3_value_type(v);
    if (t == SQLITE_NULL) return;
    const ColumnInfo& col = columns_[i];
    switch (col.type) {
      case FieldType::Decimal:
      case FieldType::Currency:
        if (t == SQLITE_INTEGER) {
          rows.setDecimal(c, Decimal::fromInt64(sqlite3_value_int64(v)).rescaled(col.scale));
          return;
        }
        if (t == SQLITE_FLOAT) {
          if (auto d = Decimal::fromDouble(sqlite3_value_double(v), col.scale))
            rows.setDecimal(c, *d);
          else
            RowStore::setDouble(c, sqlite3_value_double(v));
          return;
        }
        if (t == SQLITE_TEXT) {
          std::string_view s = valueText(v);
          if (auto d = Decimal::parse(text::trimRight(s))) {
            rows.setDecimal(c, d->scale() <= col.scale ? d->rescaled(col.scale) : *d);
            return;
          }
        }
        break;
      case FieldType::Date:
      case FieldType::DateTime:
        if (t == SQLITE_TEXT) {
          std::string_view s = text::trimRight(valueText(v));
          if (auto d = DateTime::parse(s)) {
            RowStore::setDateTime(c, *d);
            return;
          }
        }
        break;
      case FieldType::Boolean:
        if (t == SQLITE_INTEGER) {
          RowStore::setBoolean(c, sqlite3_value_int64(v) != 0);
          return;
        }
        break;
      case FieldType::Double:
        if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) {
          RowStore::setDouble(c, sqlite3_value_double(v));
          return;
        }
        break;
      case FieldType::Single:
        if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) {
          RowStore::setDouble(c, singlePrecision(static_cast<float>(sqlite3_value_double(v))));
          return;
        }
        break;
      default:
        break;
    }
    switch (t) {
      case SQLITE_INTEGER:
        RowStore::setInteger(c, sqlite3_value_int64(v));
        break;
      case SQLITE_FLOAT:
        RowStore::setDouble(c, sqlite3_value_double(v));
        break;
      default: {
        std::string_view s = text::trimRight(valueText(v));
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

  static std::string_view valueText(sqlite3_value* v) {
    const unsigned char* p = sqlite3_value_text(v);
    if (p == nullptr) return {};
    return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_value_bytes(v))};
  }

  // Columns without a declared type (expressions) take their type from the
  // values of the first row set: all integers -> Int64, any real -> Double,
  // all date-time texts "yyyy-mm-dd hh:nn:ss[.fff]" -> DateTime, else String.
  void inferTypes(RowStore& rows, std::size_t firstRow) {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (!inferred_[i]) continue;
      bool anyValue = false, allInt = true, allNum = true, allDate = true;
      for (std::size_t r = firstRow; r < rows.rows(); ++r) {
        const Cell c = rows.at(r, static_cast<int>(i));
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
        rows.rewriteColumn(static_cast<int>(i), firstRow, [](const Cell& c) {
          Cell d = c;
          if (c.kind == CellKind::Text) RowStore::setDateTime(d, *DateTime::parse(RowStore::textOf(c)));
          return d;
        });
      } else if (type == FieldType::Double) {
        rows.rewriteColumn(static_cast<int>(i), firstRow, [](const Cell& c) {
          Cell d = c;
          if (c.kind == CellKind::Integer) RowStore::setDouble(d, static_cast<double>(RowStore::integer(c)));
          return d;
        });
      }
    }
  }

  StatementHome& home_;
  std::string sql_;
  SqliteStatement handle_;
  sqlite3_stmt* st_;  // handle_ while the cursor holds it
  bool hasRow_;
  std::int64_t changes_;
  std::vector<std::string> uses_;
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

class SqliteEngine final : public Engine, private StatementHome {
 public:
  SqliteEngine(fs::path folder, std::string database, const EngineLimits& limits)
      : folder_(std::move(folder)),
        main_(std::move(database)),
        limits_(limits),
        translator_(main_, [this](std::string_view name) { return columnClass(name); }) {
    std::error_code ec;
    if (!fs::is_directory(folder_, ec)) throw DbError("No existe la carpeta de bases de datos: " + folder_.string());
    fs::path file = fileOf(main_);
    if (file.empty())
      throw DbError("No existe la base de datos " + main_ + " (archivo " + (folder_ / (main_ + ".db")).string() + ").");
    sqlite3* raw = nullptr;
    installSqliteFileBuffers();  // scans and large sorts read and write in large pieces
    int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    db_.reset(raw);
    if (rc != SQLITE_OK) throw sqliteError(db_.get(), "No se pudo abrir la base de datos " + main_);
    if (sqlite3_extended_result_codes(db_.get(), 1) != SQLITE_OK ||
        sqlite3_busy_timeout(db_.get(), kBusyTimeoutMs) != SQLITE_OK)
      throw sqliteError(db_.get(), "No se pudo abrir la base de datos " + main_);
    // Reading the catalogue finds a file that is not a database now rather
    // than at the first statement.
    sqliteExec(db_.get(), "SELECT count(*) FROM sqlite_master", "No se pudo abrir la base de datos " + main_);
    mainFile_ = {file, identityOf(file)};
    configure("main", main_);
    registerSqliteFunctions(db_.get());
    // Installed after the engine's own setup; the engine's own attaches pass
    // it while ownAttach_ is set.
    if (limits_.confined && sqlite3_set_authorizer(db_.get(), &authorize, this) != SQLITE_OK)
      throw sqliteError(db_.get(), "No se pudo abrir la base de datos " + main_);
    learnColumns("main");
    if (limits_.statementTimeoutSeconds > 0 || limits_.interrupt)
      sqlite3_progress_handler(db_.get(), 1000, &onProgress, this);
    interruptAttach_.emplace(limits_.interrupt.get(), [db = db_.get()] { sqlite3_interrupt(db); });
  }

  ~SqliteEngine() override {
    // Nothing may interrupt the handle once it starts closing.
    interruptAttach_.reset();
    // Cached statements go before the database handle they belong to.
    idle_.clear();
    dataVersion_.reset();
  }

  bool filesChanged() const override {
    if (identityOf(mainFile_.path) != mainFile_.identity) return true;
    for (const auto& [key, file] : attachedFiles_)
      if (identityOf(file.path) != file.identity) return true;
    return false;
  }

  std::optional<std::int64_t> dataVersion() override {
    // Prepared once: callers ask before every batch of their work.
    if (!dataVersion_) dataVersion_ = sqlitePrepare(db_.get(), "PRAGMA main.data_version", "Error de base de datos");
    sqlite3_stmt* st = dataVersion_.get();
    const int rc = sqlite3_step(st);
    const std::int64_t version = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_reset(st);
    if (rc != SQLITE_ROW) throw sqliteError(db_.get(), "Error de base de datos");
    return version;
  }

  std::unique_ptr<Cursor> execute(std::string_view sql, const Params& params) override {
    // The time limit counts from the caller's statement; procedures of the
    // engine run their own statements inside it.
    struct Depth {
      int& depth;
      explicit Depth(int& d) : depth(d) { ++depth; }
      ~Depth() { --depth; }
    } depth(depth_);
    if (depth_ == 1 && limits_.statementTimeoutSeconds > 0)
      deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(limits_.statementTimeoutSeconds);
    // A stop requested before this statement (between two statements of a
    // long piece of work) stops it before it starts.
    if (limits_.interrupt && limits_.interrupt->requested()) throw cancelledError().setBeforeSend(true);
    // A single plain statement seen before skips the translation.
    if (auto it = translations_.find(std::string(sql)); it != translations_.end())
      return prepareAndStep(it->second.statement, valuesOf(it->second.names, params));
    std::vector<std::string> names;
    std::vector<std::vector<Token>> statements = translator_.split(sql, names);
    std::vector<Value> values = valuesOf(names, params);
    if (statements.empty()) return std::make_unique<DoneCursor>(0);
    if (statements.size() == 1 && !isExec(statements[0])) {
      TranslatedStatement t = translate(std::move(statements[0]));
      if (t.kind != TranslatedStatement::Kind::Plain) return runTranslated(std::move(t), values);
      if (translations_.size() >= kMaxCachedTranslations) translations_.clear();
      auto& cached = translations_[std::string(sql)];
      cached.names = std::move(names);
      cached.statement = std::move(t);
      return prepareAndStep(cached.statement, values);
    }
    // A batch of several statements, or a procedure, is all or nothing.
    sqliteExec(db_.get(), "SAVEPOINT tsql_batch", "Error de base de datos");
    try {
      std::unique_ptr<Cursor> last;
      for (std::size_t i = 0; i < statements.size(); ++i) {
        last.reset();
        last = runStatement(std::move(statements[i]), values);
      }
      sqliteExec(db_.get(), "RELEASE tsql_batch", "Error de base de datos");
      return last;
    } catch (...) {
      // The batch's own error is what the caller needs; should the rollback
      // fail as well, the savepoint still ends with the release below or with
      // the connection. A batch stopped by its time limit must still be
      // undone, so the limit is lifted first.
      deadline_ = std::chrono::steady_clock::time_point::max();
      undoing_ = true;  // an interrupt stops the batch, never its undoing
      if (sqlite3_exec(db_.get(), "ROLLBACK TO tsql_batch", nullptr, nullptr, nullptr) == SQLITE_OK)
        sqlite3_exec(db_.get(), "RELEASE tsql_batch", nullptr, nullptr, nullptr);
      undoing_ = false;
      throw;
    }
  }

 private:
  struct CachedTranslation {
    std::vector<std::string> names;
    TranslatedStatement statement;
  };

  struct OpenedFile {
    fs::path path;
    std::optional<FileIdentity> identity;  // when it was opened
  };

  // Marks the engine's own ATTACH or DETACH for the authorizer.
  class OwnAttach {
   public:
    explicit OwnAttach(bool& flag) : flag_(flag) { flag_ = true; }
    ~OwnAttach() { flag_ = false; }
    OwnAttach(const OwnAttach&) = delete;
    OwnAttach& operator=(const OwnAttach&) = delete;

   private:
    bool& flag_;
  };

  // The authorizer of a confined connection, consulted while a statement is
  // prepared. VACUUM INTO attaches its target file, so it is refused with the
  // rest.
  static int authorize(void* self, int action, const char*, const char* detail, const char*, const char*) {
    switch (action) {
      case SQLITE_ATTACH:
      case SQLITE_DETACH:
        if (static_cast<SqliteEngine*>(self)->ownAttach_) return SQLITE_OK;
        break;
      case SQLITE_FUNCTION:
        if (!detail || !text::iequals(detail, "load_extension")) return SQLITE_OK;
        break;
      default:
        return SQLITE_OK;
    }
    static_cast<SqliteEngine*>(self)->refused_ = true;
    return SQLITE_DENY;
  }

  // Interrupts the running statement once its time is up or its
  // connection's interrupt was requested.
  static int onProgress(void* self) {
    auto* e = static_cast<SqliteEngine*>(self);
    if (e->undoing_) return 0;
    if (e->limits_.interrupt && e->limits_.interrupt->requested()) return 1;
    return std::chrono::steady_clock::now() > e->deadline_ ? 1 : 0;
  }

  const StatementInterrupt* interruptHandle() const override { return limits_.interrupt.get(); }

  static std::vector<Value> valuesOf(const std::vector<std::string>& names, const Params& params) {
    std::vector<Value> values;
    values.reserve(names.size());
    for (const auto& n : names) values.push_back(params.valueFor(n));
    return values;
  }

  static bool isExec(const std::vector<Token>& st) {
    return !st.empty() && st[0].kind == TokKind::Word &&
           (text::iequals(st[0].text, "EXEC") || text::iequals(st[0].text, "EXECUTE"));
  }

  static std::string quotedName(const std::string& name) {
    std::string q = "\"";
    for (char c : name) {
      if (c == '"') q.push_back('"');
      q.push_back(c);
    }
    return q + "\"";
  }

  // The settings of a server's database: the write-ahead log lets readers run
  // beside the one writer, and a commit then waits for the log's write, not
  // for the disk (a committed change survives a crash of the process; only a
  // power loss may take the last ones). The journal mode stays in the file.
  // Inside a transaction the engine refuses the change; the database keeps
  // its mode until it is next opened outside one.
  void configure(const std::string& schema, const std::string& name) {
    if (sqlite3_get_autocommit(db_.get()) == 0) return;
    const std::string what = "No se pudo preparar la base de datos " + name;
    SqliteStatement mode = sqlitePrepare(db_.get(), "PRAGMA " + quotedName(schema) + ".journal_mode=WAL", what);
    int rc = sqlite3_step(mode.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw sqliteError(db_.get(), what);
    mode.reset();
    sqliteExec(db_.get(), ("PRAGMA " + quotedName(schema) + ".synchronous=NORMAL").c_str(), what);
  }

  std::unique_ptr<Cursor> runStatement(std::vector<Token> tokens, const std::vector<Value>& values) {
    return runTranslated(translate(std::move(tokens)), values);
  }

  // Translates with the columns of every database the statement names: they
  // are attached (and their columns learnt) first, and a statement that named
  // a database new to the engine is translated again with its columns.
  TranslatedStatement translate(std::vector<Token> tokens) {
    refreshMainColumns();
    const std::uint64_t known = columnsVersion_;
    TranslatedStatement t = translator_.translate(tokens);
    attach(t.databases);
    if (columnsVersion_ != known) t = translator_.translate(std::move(tokens));
    return t;
  }

  // Date-time or not, per column name, from the declared types of the tables
  // of a database (`schema` as attached). Views are left out: one that names
  // a missing table would fail the whole catalogue read.
  void learnColumns(const std::string& schema) {
    const std::string what = "No se pudo leer el catálogo de la base de datos " + schema;
    SqliteStatement st = sqlitePrepare(db_.get(),
                                       "SELECT p.name, p.type FROM " + quotedName(schema) +
                                           ".sqlite_master AS m, pragma_table_info(m.name, ?1) AS p "
                                           "WHERE m.type = 'table'",
                                       what);
    sqliteCheckBind(st.get(), sqlite3_bind_text(st.get(), 1, schema.c_str(), -1, SQLITE_TRANSIENT), what);
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
      const char* name = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
      const char* type = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
      if (name == nullptr) continue;
      FieldType ft = columnInfoFromDeclaredType(name, type ? type : "").type;
      ColumnClass c =
          ft == FieldType::DateTime || ft == FieldType::Date ? ColumnClass::DateTime : ColumnClass::NotDateTime;
      auto [it, added] = columnClasses_.emplace(text::toUpper(name), c);
      if (!added && it->second != c) it->second = ColumnClass::Unknown;
    }
    if (rc != SQLITE_DONE) throw sqliteError(db_.get(), what);
    ++columnsVersion_;
  }

  // Tables created after the connection opened (the screens' scratch tables)
  // are learnt too: the main database's schema version tells when its tables
  // changed. Without their columns a comparison on them would be decided row
  // by row, and no index would serve it.
  void refreshMainColumns() {
    SqliteStatement st = sqlitePrepare(db_.get(), "PRAGMA main.schema_version", "No se pudo leer el catálogo");
    if (sqlite3_step(st.get()) != SQLITE_ROW) throw sqliteError(db_.get(), "No se pudo leer el catálogo");
    const int version = sqlite3_column_int(st.get(), 0);
    if (version == mainSchemaVersion_) return;
    learnColumns("main");
    mainSchemaVersion_ = version;
  }

  ColumnClass columnClass(std::string_view name) const {
    auto it = columnClasses_.find(text::toUpper(name));
    return it == columnClasses_.end() ? ColumnClass::Unknown : it->second;
  }

  std::unique_ptr<Cursor> runTranslated(TranslatedStatement t, const std::vector<Value>& values) {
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
        EmbeddedProcedure procedure = findEmbeddedProcedure(t.procedure);
        if (!procedure)
          throw DbError("No existe el procedimiento almacenado '" + t.procedure + "'.",
                        "Could not find stored procedure '" + t.procedure + "'.");
        struct InProcedure {
          int& depth;
          explicit InProcedure(int& d) : depth(d) { ++depth; }
          ~InProcedure() { --depth; }
        } inProcedure(procedureDepth_);
        procedure(*this, args);
        return std::make_unique<DoneCursor>(0);
      }
      case TranslatedStatement::Kind::Plain:
        return prepareAndStep(t, values);
    }
    return std::make_unique<DoneCursor>(0);
  }

  // A prepared statement for `sql`: an idle one from the cache, else a new one
  // (null for text without a statement).
  SqliteStatement statementFor(const std::string& sql) {
    if (auto it = idle_.find(sql); it != idle_.end() && !it->second.empty()) {
      SqliteStatement st = std::move(it->second.back());
      it->second.pop_back();
      --idleCount_;
      return st;
    }
    refused_ = false;
    try {
      return sqlitePrepare(db_.get(), sql, "Error de base de datos");
    } catch (const DbError& e) {
      if (!refused_) throw;
      throw DbError(
          "La conexión no permite adjuntar ni separar bases de datos, copiarlas a un archivo ni cargar extensiones.",
          e.engineMessage(), kNotPermittedSqlState, e.nativeCode());
    }
  }

  void statementFinished(const std::string& sql, SqliteStatement st, const std::vector<std::string>& uses,
                         bool reusable) override {
    for (const auto& u : uses) --busy_[u];
    // reset() repeats the last step's error, already reported by the cursor.
    sqlite3_reset(st.get());
    if (!reusable || sqlite3_clear_bindings(st.get()) != SQLITE_OK) return;
    if (idleCount_ >= kMaxIdleStatements) {
      idle_.clear();
      idleCount_ = 0;
    }
    idle_[sql].push_back(std::move(st));
    ++idleCount_;
  }

  std::unique_ptr<Cursor> prepareAndStep(const TranslatedStatement& t, const std::vector<Value>& values) {
    attach(t.databases);
    if (t.usesDatabaseList) refreshDatabaseList();
    SqliteStatement st = statementFor(t.sql);
    if (!st) return std::make_unique<DoneCursor>(0);
    if (limits_.readOnly && !(limits_.proceduresMayWrite && procedureDepth_ > 0) && !sqlite3_stmt_readonly(st.get()))
      throw DbError("La conexión es de solo lectura: la instrucción modificaría datos.", {}, kReadOnlySqlState);
    int count = sqlite3_bind_parameter_count(st.get());
    for (int k = 1; k <= count; ++k) {
      const char* pname = sqlite3_bind_parameter_name(st.get(), k);
      if (pname == nullptr) continue;
      std::size_t index = static_cast<std::size_t>(std::atoi(pname + 1));
      if (index >= 1 && index <= values.size())
        sqliteCheckBind(st.get(), bindValue(st.get(), k, values[index - 1]), "No se pudo enlazar un parámetro");
    }
    std::int64_t total = sqlite3_total_changes64(db_.get());
    int rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      DbError e = stepError(db_.get(), limits_.interrupt.get());
      sqlite3_reset(st.get());  // repeats the error just read; the statement is dropped
      throw e;
    }
    std::int64_t changes = sqlite3_stmt_readonly(st.get()) ? 0 : sqlite3_total_changes64(db_.get()) - total;
    std::vector<std::string> uses;
    for (const auto& d : t.databases) {
      uses.push_back(text::toUpper(d));
      ++busy_[uses.back()];
    }
    if (sqlite3_column_count(st.get()) == 0) {
      statementFinished(t.sql, std::move(st), uses, true);
      return std::make_unique<DoneCursor>(changes);
    }
    StatementHome& home = *this;
    return std::make_unique<SqliteCursor>(home, t.sql, std::move(st), rc == SQLITE_ROW, changes, std::move(uses));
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
    if (names.empty()) return;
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
      const std::string what = "No se pudo abrir la base de datos " + n;
      {
        OwnAttach own(ownAttach_);
        SqliteStatement st = sqlitePrepare(db_.get(), "ATTACH DATABASE ?1 AS ?2", what);
        sqliteCheckBind(st.get(), sqlite3_bind_text(st.get(), 1, file.c_str(), -1, SQLITE_TRANSIENT), what);
        sqliteCheckBind(st.get(), sqlite3_bind_text(st.get(), 2, n.c_str(), -1, SQLITE_TRANSIENT), what);
        sqliteStepDone(st.get(), what);
      }
      attached_[key] = clock_;
      attachedFiles_[key] = {file, identityOf(file)};
      // A file that is not a database fails on first read: check now.
      try {
        sqliteExec(db_.get(), ("SELECT count(*) FROM " + quotedName(n) + ".sqlite_master").c_str(), what);
        configure(n, n);
        learnColumns(n);
      } catch (const DbError&) {
        detach(key);
        throw;
      }
    }
  }

  void detach(const std::string& key) {
    const std::string what = "No se pudo cerrar la base de datos " + key;
    // Idle statements may name the database; they are prepared again on use.
    idle_.clear();
    idleCount_ = 0;
    OwnAttach own(ownAttach_);
    SqliteStatement st = sqlitePrepare(db_.get(), "DETACH DATABASE ?1", what);
    sqliteCheckBind(st.get(), sqlite3_bind_text(st.get(), 1, key.c_str(), -1, SQLITE_TRANSIENT), what);
    sqliteStepDone(st.get(), what);
    attached_.erase(key);
    attachedFiles_.erase(key);
  }

  // The databases present: the .db files of the folder.
  void refreshDatabaseList() {
    const std::string what = "No se pudo leer la lista de bases de datos";
    sqliteExec(db_.get(), "CREATE TEMP TABLE IF NOT EXISTS tsql_sysdatabases (name TEXT COLLATE NOCASE, dbid INTEGER)",
               what);
    sqliteExec(db_.get(), "DELETE FROM temp.tsql_sysdatabases", what);
    std::vector<std::string> stems;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder_, ec))
      if (e.is_regular_file() && e.path().extension() == ".db") stems.push_back(e.path().stem().string());
    std::sort(stems.begin(), stems.end());
    SqliteStatement st =
        sqlitePrepare(db_.get(), "INSERT INTO temp.tsql_sysdatabases (name, dbid) VALUES (?1, ?2)", what);
    int id = 5;
    for (const auto& s : stems) {
      sqliteCheckBind(st.get(), sqlite3_bind_text(st.get(), 1, s.c_str(), -1, SQLITE_TRANSIENT), what);
      sqliteCheckBind(st.get(), sqlite3_bind_int(st.get(), 2, id++), what);
      sqliteStepDone(st.get(), what);
      if (sqlite3_reset(st.get()) != SQLITE_OK) throw sqliteError(db_.get(), what);
    }
  }

  fs::path folder_;
  std::string main_;
  EngineLimits limits_;
  int depth_ = 0;           // execute() calls in progress (procedures call it again)
  int procedureDepth_ = 0;  // embedded procedures running
  bool ownAttach_ = false;  // the engine's own ATTACH or DETACH is being prepared
  bool refused_ = false;    // the authorizer refused part of the statement being prepared
  OpenedFile mainFile_;
  std::map<std::string, OpenedFile> attachedFiles_;  // upper-case name -> file
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  TsqlTranslator translator_;
  SqliteDatabase db_;                              // declared before the statements so that it closes last
  std::map<std::string, std::uint64_t> attached_;  // upper-case name -> last use
  std::map<std::string, int> busy_;                // running statements per attached name
  std::uint64_t clock_ = 0;
  std::unordered_map<std::string, std::vector<SqliteStatement>> idle_;  // translated text -> reset statements
  std::size_t idleCount_ = 0;
  std::unordered_map<std::string, CachedTranslation> translations_;  // statement text -> translation
  int mainSchemaVersion_ = -1;                                       // of the columns learnt from main
  std::unordered_map<std::string, ColumnClass> columnClasses_;       // upper-case column name -> class
  std::uint64_t columnsVersion_ = 0;                                 // grows with each database learnt
  bool undoing_ = false;                                             // rolling a failed batch back
  std::optional<StatementInterrupt::Attach> interruptAttach_;        // sqlite3_interrupt while open
  SqliteStatement dataVersion_;                                      // PRAGMA main.data_version, once prepared
};

}  // namespace

std::unique_ptr<Engine> openSqliteEngine(const fs::path& folder, const std::string& database,
                                         const EngineLimits& limits) {
  return std::make_unique<SqliteEngine>(folder, database, limits);
}

}  // namespace orva::db
