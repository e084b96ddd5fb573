// The SQL Server engine: ODBC through unixODBC (FreeTDS's or Microsoft's
// driver). Statements run as written; only ":Name" places become '?'.
#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/Text.h"
#include "platform/db/DbError.h"
#include "platform/db/Engine.h"
#include "platform/db/RowStore.h"
#include "platform/db/SqlLexer.h"

namespace orva::db {

namespace {

// What a login may take beyond the driver's own login time-out (the driver
// reports its own time-out within it).
constexpr std::chrono::seconds kLoginSlack{1};

// The threads of logins. They are joined, never detached: a login past its
// caller's deadline goes on until the driver gives it up, and the module must
// not be unloaded while one runs (its code would be gone). Finished threads are
// joined when the next login starts; the rest by joinAll(), at the latest when
// this registry is destroyed with the library's statics (at unload).
class LoginThreads {
 public:
  ~LoginThreads() { joinAll(); }

  // Runs `login` on a thread of its own.
  void start(std::function<void()> login) {
    std::vector<std::thread> finished;
    auto done = std::make_shared<std::atomic<bool>>(false);
    {
      std::lock_guard lock(mutex_);
      for (auto it = threads_.begin(); it != threads_.end();) {
        if (it->done->load()) {
          finished.push_back(std::move(it->thread));
          it = threads_.erase(it);
        } else {
          ++it;
        }
      }
      threads_.push_back({std::thread([login = std::move(login), done] {
                            login();
                            done->store(true);
                          }),
                          done});
    }
    for (std::thread& t : finished) t.join();  // already at their end
  }

  void joinAll() {
    std::vector<Entry> all;
    {
      std::lock_guard lock(mutex_);
      all.swap(threads_);
    }
    for (Entry& e : all) e.thread.join();
  }

  std::size_t running() {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const Entry& e : threads_) n += !e.done->load();
    return n;
  }

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::vector<Entry> threads_;
};

LoginThreads& loginThreads() {
  static LoginThreads threads;
  return threads;
}

// The driver's diagnostics of a handle, joined into one text.
DbError odbcError(SQLSMALLINT type, SQLHANDLE handle, const std::string& what) {
  std::string message, state;
  SQLINTEGER native = 0, firstNative = 0;
  SQLCHAR st[6], text[1024];
  SQLSMALLINT len;
  for (SQLSMALLINT i = 1; SQLGetDiagRec(type, handle, i, st, &native, text, sizeof text, &len) == SQL_SUCCESS; ++i) {
    if (state.empty()) {
      state = reinterpret_cast<char*>(st);
      firstNative = native;
    }
    if (!message.empty()) message += " ";
    message += reinterpret_cast<char*>(text);
  }
  if (message.empty()) message = "error sin diagnóstico del controlador";
  return DbError(what + ": " + message, message, state, static_cast<int>(firstNative));
}

bool ok(SQLRETURN rc) {
  return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

FieldType mapSqlType(SQLSMALLINT t, SQLULEN size, SQLSMALLINT digits, ColumnInfo& c) {
  switch (t) {
    case SQL_SMALLINT:
      return FieldType::SmallInt;
    case SQL_TINYINT:
      return FieldType::Byte;
    case SQL_INTEGER:
      return FieldType::Integer;
    case SQL_BIGINT:
      return FieldType::Int64;
    case SQL_BIT:
      return FieldType::Boolean;
    case SQL_REAL:
      return FieldType::Single;
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return FieldType::Double;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      c.precision = static_cast<int>(size);
      c.scale = digits;
      return (size <= 28 && digits <= 8 && digits >= 0) ? FieldType::Decimal : FieldType::Double;
    case SQL_TYPE_DATE:
      return FieldType::Date;
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATETIME:
      return FieldType::DateTime;
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
      c.size = static_cast<int>(size);
      return FieldType::String;
    default:
      return FieldType::Other;
  }
}

// Frees a statement handle on the paths that do not hand it to a cursor.
struct StatementGuard {
  SQLHSTMT st;
  ~StatementGuard() {
    if (st != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, st);
  }
};

// Buffers of bound parameters; they must outlive SQLExecute.
struct BoundParam {
  std::string text;
  SQL_TIMESTAMP_STRUCT ts{};
  SQLBIGINT integer = 0;
  double real = 0;
  unsigned char bit = 0;
  SQLLEN indicator = 0;
};

class OdbcCursor final : public Cursor {
 public:
  // `interrupt` (may be null) cancels the statement while it is described
  // (further results of a batch run then) and fetched.
  OdbcCursor(SQLHSTMT st, int* live, StatementInterrupt* interrupt) : st_(st), live_(live), interrupt_(interrupt) {
    ++*live_;
    try {
      StatementInterrupt::Attach cancel(interrupt_, [st] { SQLCancel(st); });
      describe();
    } catch (const DbError&) {
      release();
      if (interrupt_ && interrupt_->requested()) throw cancelledError();
      throw;
    } catch (...) {
      release();
      throw;
    }
  }
  ~OdbcCursor() override { release(); }

  const std::vector<ColumnInfo>& columns() const override { return columns_; }
  std::int64_t rowsAffected() const override { return changes_; }

  bool fetch(RowStore& rows, std::int64_t maxRows) override {
    if (st_ && interrupt_ && interrupt_->requested()) {
      release();
      throw cancelledError();
    }
    std::int64_t fetched = 0;
    StatementInterrupt::Attach cancel(st_ ? interrupt_ : nullptr, [st = st_] { SQLCancel(st); });
    while (st_ && (maxRows < 0 || fetched < maxRows)) {
      SQLRETURN rc = SQLFetch(st_);
      if (rc == SQL_NO_DATA) {
        cancel.detach();  // before the handle is freed
        release();
        break;
      }
      if (!ok(rc) || (interrupt_ && interrupt_->requested())) {
        DbError e = interrupt_ && interrupt_->requested() ? cancelledError()
                                                          : odbcError(SQL_HANDLE_STMT, st_, "Error de base de datos");
        cancel.detach();
        release();
        throw e;
      }
      Cell* cells = rows.appendRow();
      for (std::size_t i = 0; i < columns_.size(); ++i) readCell(rows, cells[i], static_cast<SQLUSMALLINT>(i + 1));
      rows.commitRow();
      ++fetched;
    }
    return st_ == nullptr;
  }

 private:
  void describe() {
    SQLSMALLINT n = 0;
    check(SQLNumResultCols(st_, &n));
    // A batch or procedure without SET NOCOUNT ON answers a row count for
    // each statement before its first rows: skip to the first result set.
    // The count kept is the first one (the statement's own when alone).
    bool counted = false;
    while (n == 0) {
      if (!counted) {
        SQLLEN count = 0;
        check(SQLRowCount(st_, &count));
        changes_ = count < 0 ? 0 : count;
        counted = true;
      }
      SQLRETURN more = SQLMoreResults(st_);
      if (more == SQL_NO_DATA) break;
      check(more);
      check(SQLNumResultCols(st_, &n));
    }
    for (SQLSMALLINT i = 1; i <= n; ++i) {
      SQLCHAR name[256];
      SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      check(SQLDescribeCol(st_, i, name, sizeof name, &nameLen, &type, &size, &digits, &nullable));
      ColumnInfo c;
      c.name = reinterpret_cast<char*>(name);
      c.type = mapSqlType(type, size, digits, c);
      columns_.push_back(std::move(c));
    }
    if (n == 0) release();
  }

  void release() {
    if (st_) {
      SQLFreeHandle(SQL_HANDLE_STMT, st_);
      st_ = nullptr;
      --*live_;
    }
  }

  void check(SQLRETURN rc) {
    if (!ok(rc) && rc != SQL_NO_DATA) throw odbcError(SQL_HANDLE_STMT, st_, "Error de base de datos");
  }

  bool readText(SQLUSMALLINT col, std::string& out) {
    out.clear();
    char buf[4096];
    SQLLEN ind = 0;
    for (;;) {
      SQLRETURN rc = SQLGetData(st_, col, SQL_C_CHAR, buf, sizeof buf, &ind);
      if (rc == SQL_NO_DATA) break;
      check(rc);
      if (ind == SQL_NULL_DATA) return false;
      if (rc == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(sizeof buf))) {
        out.append(buf, sizeof buf - 1);
        continue;
      }
      out.append(buf, static_cast<std::size_t>(ind));
      break;
    }
    return true;
  }

  void readCell(RowStore& rows, Cell& c, SQLUSMALLINT col) {
    const ColumnInfo& info = columns_[col - 1];
    SQLLEN ind = 0;
    switch (info.type) {
      case FieldType::SmallInt:
      case FieldType::Byte:
      case FieldType::Integer:
      case FieldType::Int64: {
        SQLBIGINT v = 0;
        check(SQLGetData(st_, col, SQL_C_SBIGINT, &v, 0, &ind));
        if (ind != SQL_NULL_DATA) RowStore::setInteger(c, v);
        return;
      }
      case FieldType::Boolean: {
        unsigned char v = 0;
        check(SQLGetData(st_, col, SQL_C_BIT, &v, 0, &ind));
        if (ind != SQL_NULL_DATA) RowStore::setBoolean(c, v != 0);
        return;
      }
      case FieldType::Double: {
        double v = 0;
        check(SQLGetData(st_, col, SQL_C_DOUBLE, &v, 0, &ind));
        if (ind != SQL_NULL_DATA) RowStore::setDouble(c, v);
        return;
      }
      case FieldType::Single: {
        float v = 0;
        check(SQLGetData(st_, col, SQL_C_FLOAT, &v, 0, &ind));
        if (ind != SQL_NULL_DATA) RowStore::setDouble(c, singlePrecision(v));
        return;
      }
      case FieldType::Date:
      case FieldType::DateTime: {
        SQL_TIMESTAMP_STRUCT ts{};
        check(SQLGetData(st_, col, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind));
        if (ind == SQL_NULL_DATA) return;
        DateTime d;
        d.year = ts.year;
        d.month = ts.month;
        d.day = ts.day;
        d.hour = ts.hour;
        d.minute = ts.minute;
        d.second = ts.second;
        d.millisecond = static_cast<int>(ts.fraction / 1000000);  // fraction is in nanoseconds
        RowStore::setDateTime(c, d);
        return;
      }
      case FieldType::Decimal:
      case FieldType::Currency: {
        if (!readText(col, text_)) return;
        std::string_view s = text::trimRight(text_);
        if (auto d = Decimal::parse(s))
          rows.setDecimal(c, d->scale() <= info.scale ? d->rescaled(info.scale) : *d);
        else
          rows.setText(c, s);
        return;
      }
      default:
        if (readText(col, text_)) rows.setText(c, text::trimRight(text_));
        return;
    }
  }

  SQLHSTMT st_;
  int* live_;  // the engine's count of statements still open
  StatementInterrupt* interrupt_;
  std::vector<ColumnInfo> columns_;
  std::int64_t changes_ = 0;
  std::string text_;
};

class OdbcEngine final : public Engine {
 public:
  OdbcEngine(const std::string& connectionString, int loginTimeoutSeconds, int queryTimeoutSeconds,
             std::shared_ptr<StatementInterrupt> interrupt)
      : connectionString_(connectionString),
        loginTimeout_(loginTimeoutSeconds),
        queryTimeout_(queryTimeoutSeconds),
        interrupt_(std::move(interrupt)) {
    connect();
  }

  OdbcEngine(const OdbcEngine&) = delete;
  OdbcEngine& operator=(const OdbcEngine&) = delete;

  std::unique_ptr<Cursor> execute(std::string_view sql, const Params& params) override { return run(sql, params); }

 private:
  // One environment or connection handle, freed by its owner.
  class Handle {
   public:
    explicit Handle(SQLSMALLINT type) : type_(type) {}
    ~Handle() {
      // Freeing fails only for a handle with live children; the engine frees
      // its connection (and so its statements' parent) last.
      if (h_ != SQL_NULL_HANDLE) static_cast<void>(SQLFreeHandle(type_, h_));
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // Allocates under `parent`; false when the driver manager refuses.
    bool allocate(SQLHANDLE parent) { return ok(SQLAllocHandle(type_, parent, &h_)); }
    SQLHANDLE get() const { return h_; }

   private:
    SQLSMALLINT type_;
    SQLHANDLE h_ = SQL_NULL_HANDLE;
  };

  // The environment and connection handles. A login that outlives its
  // deadline keeps them until the driver gives the login up.
  struct Link {
    Handle env{SQL_HANDLE_ENV};
    Handle dbc{SQL_HANDLE_DBC};  // after env: freed first
    bool connected = false;
    ~Link() {
      // The result does not matter here: the handles are freed either way.
      if (connected) static_cast<void>(SQLDisconnect(dbc.get()));
    }
  };

  // The outcome of a login running on its own thread.
  struct LoginAttempt {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    SQLRETURN rc = SQL_ERROR;
  };

  void connect() {
    link_ = std::make_shared<Link>();
    Handle& env = link_->env;
    Handle& dbc = link_->dbc;
    if (!env.allocate(SQL_NULL_HANDLE) ||
        !ok(SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
        !dbc.allocate(env.get()))
      throw DbError("No se pudo iniciar ODBC.");
    // A server that never answers would otherwise hold the request forever.
    // The login time-out is required; the connection time-out is optional in
    // ODBC (HYC00 where missing), and a driver without it keeps its own.
    const auto timeout = reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeout_));
    if (!ok(SQLSetConnectAttr(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT, timeout, 0)))
      throw odbcError(SQL_HANDLE_DBC, dbc.get(), "No se pudo fijar el tiempo de espera de conexión");
    static_cast<void>(SQLSetConnectAttr(dbc.get(), SQL_ATTR_CONNECTION_TIMEOUT, timeout, 0));
    // The driver's login time-out bounds each wait for the server, not the
    // login: a server that answers a byte at a time holds it for ever. The
    // login runs on a thread of its own and the caller waits for it no longer
    // than the time-out; a login past it finishes on its own and frees what
    // it holds (the engine's reference is dropped with the error). The
    // module's unload waits for it (waitForPendingLogins).
    auto attempt = std::make_shared<LoginAttempt>();
    loginThreads().start([link = link_, attempt, cs = connectionString_] {
      SQLCHAR out[1024];
      SQLSMALLINT outLen = 0;
      SQLRETURN rc =
          SQLDriverConnect(link->dbc.get(), nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(cs.c_str())), SQL_NTS,
                           out, sizeof out, &outLen, SQL_DRIVER_NOPROMPT);
      link->connected = ok(rc);
      std::lock_guard<std::mutex> lock(attempt->mutex);
      attempt->rc = rc;
      attempt->done = true;
      attempt->finished.notify_all();
    });
    std::unique_lock<std::mutex> lock(attempt->mutex);
    if (!attempt->finished.wait_for(lock, std::chrono::seconds(loginTimeout_) + kLoginSlack,
                                    [&] { return attempt->done; })) {
      link_.reset();
      throw DbError("No se pudo conectar con el servidor de base de datos: no completó el inicio de sesión en " +
                        std::to_string(loginTimeout_) + " s.",
                    "Login timeout expired", "HYT00");
    }
    if (!ok(attempt->rc))
      throw odbcError(SQL_HANDLE_DBC, dbc.get(), "No se pudo conectar con el servidor de base de datos");
  }

  std::unique_ptr<Cursor> run(std::string_view sql, const Params& params) {
    PositionalSql p = toPositional(sql);
    std::vector<const Value*> values;
    try {
      for (const auto& name : p.names) values.push_back(&params.valueFor(name));
    } catch (DbError& e) {
      throw e.setBeforeSend(true);
    }
    SQLHSTMT st = SQL_NULL_HSTMT;
    if (!ok(SQLAllocHandle(SQL_HANDLE_STMT, link_->dbc.get(), &st)))
      throw odbcError(SQL_HANDLE_DBC, link_->dbc.get(), "Error de base de datos").setBeforeSend(true);
    std::vector<BoundParam> bound(p.names.size());
    StatementGuard guard{st};
    auto fail = [&](const char* what, bool beforeSend) {
      DbError e = odbcError(SQL_HANDLE_STMT, st, what);
      e.setBeforeSend(beforeSend);
      return e;
    };
    // A server that stops answering fails the statement after the query
    // time-out (HYT00) instead of holding the request. The attribute is
    // optional in ODBC: a driver without it (HYC00) keeps its own limit.
    if (queryTimeout_ > 0)
      static_cast<void>(SQLSetStmtAttr(st, SQL_ATTR_QUERY_TIMEOUT,
                                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(queryTimeout_)), 0));
    // Drivers may defer preparing to the first execution: a failure here has
    // not run the statement either way.
    if (!ok(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(p.text.data()), static_cast<SQLINTEGER>(p.text.size()))))
      throw fail("Error de base de datos", true);
    for (std::size_t i = 0; i < p.names.size(); ++i) {
      if (!bind(st, static_cast<SQLUSMALLINT>(i + 1), *values[i], bound[i]))
        throw fail("No se pudo enlazar un parámetro", true);
    }
    // A stop requested between two statements stops this one before it runs.
    if (interrupt_ && interrupt_->requested()) throw cancelledError().setBeforeSend(true);
    SQLRETURN rc;
    {
      StatementInterrupt::Attach cancel(interrupt_.get(), [st] { SQLCancel(st); });
      rc = SQLExecute(st);
    }
    if (interrupt_ && interrupt_->requested()) throw cancelledError();
    if (!ok(rc) && rc != SQL_NO_DATA) throw fail("Error de base de datos", false);
    guard.st = SQL_NULL_HSTMT;
    return std::make_unique<OdbcCursor>(st, &liveCursors_, interrupt_.get());
  }

  static bool bind(SQLHSTMT st, SQLUSMALLINT n, const Value& v, BoundParam& b) {
    switch (v.kind()) {
      case Value::Kind::Null:
        b.indicator = SQL_NULL_DATA;
        return ok(SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0, &b.indicator));
      case Value::Kind::Integer:
        b.integer = v.integer();
        return ok(SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &b.integer, 0, nullptr));
      case Value::Kind::Boolean:
        b.bit = v.boolean() ? 1 : 0;
        return ok(SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_BIT, SQL_BIT, 1, 0, &b.bit, 0, nullptr));
      case Value::Kind::Double:
        b.real = v.real();
        return ok(SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &b.real, 0, nullptr));
      case Value::Kind::Decimal:
        b.text = v.decimal().toString();
        b.indicator = static_cast<SQLLEN>(b.text.size());
        return ok(SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, Decimal::kMaxPrecision,
                                   static_cast<SQLSMALLINT>(v.decimal().scale()), b.text.data(),
                                   static_cast<SQLLEN>(b.text.size()), &b.indicator));
      case Value::Kind::DateTime: {
        const DateTime& d = v.dateTime();
        b.ts.year = static_cast<SQLSMALLINT>(d.year);
        b.ts.month = static_cast<SQLUSMALLINT>(d.month);
        b.ts.day = static_cast<SQLUSMALLINT>(d.day);
        b.ts.hour = static_cast<SQLUSMALLINT>(d.hour);
        b.ts.minute = static_cast<SQLUSMALLINT>(d.minute);
        b.ts.second = static_cast<SQLUSMALLINT>(d.second);
        b.ts.fraction = static_cast<SQLUINTEGER>(d.millisecond) * 1000000u;
        return ok(SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &b.ts,
                                   sizeof b.ts, nullptr));
      }
      case Value::Kind::Text:
        b.text = v.text();
        b.indicator = static_cast<SQLLEN>(b.text.size());
        return ok(SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, std::max<SQLULEN>(1, b.text.size()),
                                   0, b.text.data(), static_cast<SQLLEN>(b.text.size()), &b.indicator));
    }
    return false;
  }

  std::string connectionString_;
  int loginTimeout_;
  int queryTimeout_;
  int liveCursors_ = 0;
  std::shared_ptr<StatementInterrupt> interrupt_;
  std::shared_ptr<Link> link_;
};

}  // namespace

std::unique_ptr<Engine> openOdbcEngine(const std::string& connectionString, int loginTimeoutSeconds,
                                       int queryTimeoutSeconds, std::shared_ptr<StatementInterrupt> interrupt) {
  return reconnectingEngine([connectionString, loginTimeoutSeconds, queryTimeoutSeconds, interrupt] {
    return std::make_unique<OdbcEngine>(connectionString, loginTimeoutSeconds, queryTimeoutSeconds, interrupt);
  });
}

void waitForPendingLogins() {
  loginThreads().joinAll();
}

std::size_t pendingLogins() {
  return loginThreads().running();
}

}  // namespace orva::db
