// Adapts T-SQL statements to the embedded engine (private to the layer).
//
// The system writes its statements in T-SQL, as SQL Server runs them. The
// embedded engine understands most of it; this translator rewrites the rest,
// token by token, and nothing else in the layer touches statement text. The
// constructs and their rewritten forms are listed in docs/DATA-LAYER.md. In
// short:
//   TOP n / TOP (n)          -> LIMIT n at the end of that SELECT
//   [Db].dbo.T, Db..T         -> "Db".T (attached database; the main one is main)
//   dbo.T                     -> T
//   WITH (NOLOCK)             -> removed
//   a + b                     -> a || b when an operand is text for sure (a
//                                literal, a text function, CAST AS VARCHAR);
//                                both numbers literal: unchanged; otherwise
//                                tsql_add(a, b), which adds numbers, adds days
//                                to a date-time, and joins text at run time
//   x op v (v a literal or a  -> v read as the other side's type reads it:
//   parameter; op a compare,     other side a date-time column: the literal in
//   BETWEEN or IN)               the stored date-time form (parameters through
//                                tsql_datevalue); another column: the text
//                                without trailing blanks (tsql_text), as SQL
//                                Server pads before comparing; an expression:
//                                tsql_compared(x, v) decides at run time.
//                                Text that names no date, compared with a
//                                date-time, fails with the text in the message.
//   LIKE                      -> the engine's like(), replaced by SQL Server's
//                                rules (character classes, case)
//   ISNULL, LEN, LEFT, RIGHT, GETDATE, CHARINDEX, DATEADD, DATEDIFF, CONVERT,
//   CAST AS DATETIME/DECIMAL  -> functions registered by the engine
//   :Name                     -> ?N, one number per name (case-insensitive)
//   master..sysdatabases, sys.partitions, sys.objects, sys.tables,
//   INFORMATION_SCHEMA.TABLES -> the engine's catalogue equivalents
// What the engine cannot run as SQL Server would fails with a DbError naming
// the construct, never with other rows: FORMAT(), @variables (SQL Server
// refuses an undeclared one), TOP ... PERCENT, other forms of IF.
// Stateless apart from the main database's name and the column classifier;
// any thread may use it while the classifier may be called from it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/SqlLexer.h"

namespace orva::db {

// Name of the temporary table holding the databases present (sysdatabases).
inline constexpr const char* kDatabaseListTable = "temp.tsql_sysdatabases";

struct TranslatedStatement {
  enum class Kind {
    Plain,  // sql is ready to run
    Exec,   // EXEC procedure: `procedure`, arguments evaluated by `sql` (a SELECT), or no arguments (sql empty)
    If,     // IF cond stmt: `sql` selects 1 when cond holds; `body` is the statement to run then
    Skip,   // SET NOCOUNT and the like: nothing to run
  };
  Kind kind = Kind::Plain;
  std::string sql;
  std::string procedure;
  std::vector<Token> body;             // Kind::If: the statement's tokens (untranslated)
  std::vector<std::string> databases;  // other databases the statement names
  bool usesDatabaseList = false;
};

// What the databases' tables say of the columns of one name.
enum class ColumnClass {
  Unknown,      // no table has it, or tables disagree
  DateTime,     // every column of that name is a date or date-time
  NotDateTime,  // no column of that name is
};
// Classifies a column name (without table or alias), case-insensitively.
using ColumnClassifier = std::function<ColumnClass(std::string_view name)>;

class TsqlTranslator {
 public:
  // Without a classifier every column counts as Unknown.
  explicit TsqlTranslator(std::string mainDatabase, ColumnClassifier classify = {})
      : mainDatabase_(std::move(mainDatabase)), classify_(std::move(classify)) {}

  // Splits a batch into statements at ';' outside parentheses (empty ones
  // dropped). `names` receives the unified parameter names of the whole batch;
  // ?N in translated text refers to names[N-1]. Throws DbError.
  std::vector<std::vector<Token>> split(std::string_view batch, std::vector<std::string>& names) const;

  // Translates one statement (tokens from split, parameters already numbered).
  TranslatedStatement translate(std::vector<Token> statement) const;

  // Convenience for tests and tools: the whole batch, statements joined by ";".
  std::string translateText(std::string_view batch) const;

 private:
  std::string mainDatabase_;
  ColumnClassifier classify_;
};

}  // namespace orva::db
