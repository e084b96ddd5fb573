// Reopening a dropped connection without running a statement twice.
#include <set>

#include "platform/base/Text.h"
#include "platform/db/DbError.h"
#include "platform/db/Engine.h"
#include "platform/db/SqlLexer.h"

namespace orva::db {

namespace {

// A SQLSTATE in class 08 (connection exception) marks a dropped connection; rfind at position 0
// only tests the prefix.
bool connectionLost(const DbError& e) {
  return e.sqlState().rfind("08", 0) == 0;
}

// A cursor of the inner engine, counted while it lives so that the engine is
// not replaced under it.
class CountedCursor final : public Cursor {
 public:
  // The engine's live_ rises here and falls in the destructor, so it counts the cursors still open
  // on the current inner engine.
  CountedCursor(std::unique_ptr<Cursor> inner, int& live) : inner_(std::move(inner)), live_(live) { ++live_; }
  ~CountedCursor() override { --live_; }
  CountedCursor(const CountedCursor&) = delete;
  CountedCursor& operator=(const CountedCursor&) = delete;

  const std::vector<ColumnInfo>& columns() const override { return inner_->columns(); }
  bool fetch(RowStore& rows, std::int64_t maxRows) override { return inner_->fetch(rows, maxRows); }
  std::int64_t rowsAffected() const override { return inner_->rowsAffected(); }

 private:
  std::unique_ptr<Cursor> inner_;
  int& live_;
};

class ReconnectingEngine final : public Engine {
 public:
  // open_ is declared before inner_, so it is already set when inner_ is initialised by calling
  // it.
  explicit ReconnectingEngine(std::function<std::unique_ptr<Engine>()> open)
      : open_(std::move(open)), inner_(open_()) {}

  std::unique_ptr<Cursor> execute(std::string_view sql, const Params& params) override {
    try {
      return std::make_unique<CountedCursor>(inner_->execute(sql, params), live_);
    } catch (const DbError& e) {
      // Retries only a lost connection with no open cursor, when the statement was never sent or
      // cannot write. Running it again then cannot apply a write twice; an UPDATE that failed
      // after sending is rethrown.
      if (!connectionLost(e) || live_ > 0 || !(e.beforeSend() || isReadOnlyStatement(sql))) throw;
    }
    inner_.reset();
    inner_ = open_();
    // A failure on this second attempt is not caught, so it reaches the caller.
    return std::make_unique<CountedCursor>(inner_->execute(sql, params), live_);
  }

 private:
  std::function<std::unique_ptr<Engine>()> open_;
  std::unique_ptr<Engine> inner_;
  int live_ = 0;
};

}  // namespace

bool isReadOnlyStatement(std::string_view sql) {
  static const std::set<std::string> kWriting = {"INSERT",  "UPDATE",  "DELETE", "MERGE", "INTO",     "EXEC",
                                                 "EXECUTE", "CREATE",  "DROP",   "ALTER", "TRUNCATE", "GRANT",
                                                 "REVOKE",  "DECLARE", "SET",    "BEGIN", "COMMIT",   "ROLLBACK"};
  std::vector<Token> tokens;
  try {
    tokens = tokenizeSql(sql);
  } catch (const DbError&) {
    return false;  // text the lexer cannot read is not known to be harmless
  }
  // Only a statement that starts with SELECT can count as read-only.
  if (tokens.empty() || tokens[0].kind != TokKind::Word || !text::iequals(tokens[0].text, "SELECT")) return false;
  for (const auto& t : tokens) {
    // A semicolon may start a second statement, as in "SELECT 1; DROP TABLE t".
    if (t.kind == TokKind::Symbol && t.text == ";") return false;
    // Keywords are matched without regard to case, so "SELECT a INTO t FROM s" is rejected at
    // INTO.
    if (t.kind == TokKind::Word && kWriting.count(text::toUpper(t.text))) return false;
  }
  return true;
}

std::unique_ptr<Engine> reconnectingEngine(std::function<std::unique_ptr<Engine>()> open) {
  return std::make_unique<ReconnectingEngine>(std::move(open));
}

}  // namespace orva::db
