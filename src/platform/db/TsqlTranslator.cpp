/*
 * Rewrites T-SQL statements into SQL for the embedded engine. TsqlTranslator::split tokenizes a
 * batch, numbers named parameters ?n in order of first appearance and cuts at semicolons outside
 * parentheses. translate marks each statement as Skip, Exec, If or plain, and hands the SQL part
 * to a Translation. Translation::run applies its passes in a fixed order over one token vector:
 * variables, bracket quotes, dotted names, hints, functions and CAST/CONVERT, comparison literals,
 * TOP, then + and -. Later passes rely on the names and emptied tokens left by earlier ones, and
 * every database met in a three-part name is recorded in the TranslatedStatement.
 */
#include "platform/db/TsqlTranslator.h"

#include <algorithm>
#include <set>

#include "platform/base/Text.h"
#include "platform/db/DateTime.h"
#include "platform/db/DbError.h"

namespace orva::db {

namespace {

using Tokens = std::vector<Token>;

bool isWord(const Token& t, std::string_view w) {
  return t.kind == TokKind::Word && text::iequals(t.text, w);
}
bool isSym(const Token& t, std::string_view s) {
  return t.kind == TokKind::Symbol && t.text == s;
}

// Builds a symbol token; it is also used for multi-word text such as "THEN 1 ELSE 0 END" that is
// emitted as it stands.
Token sym(std::string text, std::string lead = {}) {
  return Token{TokKind::Symbol, std::move(text), std::move(lead)};
}

// Words that are never operands nor function names.
bool isKeyword(const Token& t) {
  // Matched upper-cased. END is not in the set, so that CASE ... END can end an operand.
  static const std::set<std::string> kWords = {
      "SELECT", "FROM",     "WHERE",  "AND",       "OR",      "NOT",    "ON",    "AS",     "IN",     "IS",
      "LIKE",   "THEN",     "ELSE",   "WHEN",      "CASE",    "BY",     "ORDER", "GROUP",  "HAVING", "UNION",
      "ALL",    "DISTINCT", "TOP",    "EXISTS",    "JOIN",    "INNER",  "OUTER", "LEFT",   "RIGHT",  "FULL",
      "CROSS",  "WITH",     "OVER",   "PARTITION", "BETWEEN", "VALUES", "INTO",  "SET",    "UPDATE", "DELETE",
      "INSERT", "RETURN",   "EXCEPT", "INTERSECT", "ASC",     "DESC",   "LIMIT", "ESCAPE", "USING"};
  return t.kind == TokKind::Word && kWords.count(text::toUpper(t.text)) > 0;
}

// Last token of an operand (so a following + or - is binary).
bool endsOperand(const Token& t) {
  switch (t.kind) {
    case TokKind::String:
    case TokKind::Number:
    case TokKind::Quoted:
    case TokKind::Param:
      return true;
    case TokKind::Word:
      // END closes a CASE expression, so a + or - after it is binary.
      return !isKeyword(t) || isWord(t, "END");
    case TokKind::Symbol:
      // After split, parameters are symbols of the form ?n, so they end operands as well.
      return t.text == ")" || (t.text.size() > 1 && t.text[0] == '?');
  }
  return false;
}

struct Matches {
  std::vector<int> paren;    // index of the matching parenthesis
  std::vector<int> caseEnd;  // CASE <-> END
};

// Pairs parentheses and CASE/END with two stacks. Unbalanced parentheses throw, while an END with
// no open CASE, as in BEGIN ... END, stays unmatched at -1.
Matches matchAll(const Tokens& t) {
  Matches m;
  m.paren.assign(t.size(), -1);
  m.caseEnd.assign(t.size(), -1);
  std::vector<int> ps, cs;
  for (int i = 0; i < static_cast<int>(t.size()); ++i) {
    if (isSym(t[i], "("))
      ps.push_back(i);
    else if (isSym(t[i], ")")) {
      if (ps.empty()) throw DbError("Instrucción SQL con paréntesis sin abrir.");
      m.paren[i] = ps.back();
      m.paren[ps.back()] = i;
      ps.pop_back();
    } else if (isWord(t[i], "CASE")) {
      cs.push_back(i);
    } else if (isWord(t[i], "END") && !cs.empty()) {
      m.caseEnd[i] = cs.back();
      m.caseEnd[cs.back()] = i;
      cs.pop_back();
    }
  }
  if (!ps.empty()) throw DbError("Instrucción SQL con paréntesis sin cerrar.");
  return m;
}

bool isComparison(const Token& t) {
  static const std::set<std::string> kOps = {"=", "<", ">", "<=", ">=", "<>", "!=", "!<", "!>"};
  return t.kind == TokKind::Symbol && kOps.count(t.text) > 0;
}

// A literal or a parameter: the side of a comparison whose type follows the
// other side's.
bool isValue(const Token& t) {
  // Only strings and ?n parameters count; numbers are not values here, so numeric literals are
  // never rewritten by comparisons().
  return t.kind == TokKind::String || (t.kind == TokKind::Symbol && t.text.size() > 1 && t.text[0] == '?');
}

// Doubles every single quote: it's becomes 'it''s'.
std::string quoteString(std::string_view value) {
  std::string q = "'";
  for (char c : value) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

class Translation {
 public:
  // Keeps references to the main database name, the classifier and the output, so the Translation
  // must not outlive them.
  Translation(Tokens tokens, const std::string& mainDb, const ColumnClassifier& classify, TranslatedStatement& out)
      : t_(std::move(tokens)), mainDb_(mainDb), classify_(classify), out_(out) {}

  // variables runs before any rewrite, so only the statement's own words are checked. functions
  // runs before comparisons, so classOf sees the tsql_ names. plus runs last, so textOperand sees
  // CAST and CONVERT already rewritten.
  std::string run() {
    variables();
    quotes();
    names();
    hints();
    functions();
    comparisons();
    top();
    plus();
    return joinTokens(t_);
  }

 private:
  // The main database, or "main" itself, maps to the engine's main schema. Any other name is
  // recorded once (case-insensitive) in out_.databases and returned double-quoted, with any inner
  // double quote doubled.
  std::string dbRef(const std::string& name) {
    if (text::iequals(name, mainDb_) || text::iequals(name, "main")) return "main";
    bool known = false;
    for (const auto& d : out_.databases) known = known || text::iequals(d, name);
    if (!known) out_.databases.push_back(name);
    std::string q = "\"";
    for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  }

  // [name] -> "name": the engine's brackets know no doubled ']'.
  void quotes() {
    for (Token& t : t_) {
      // Only bracketed names are rewritten; other quoted tokens keep their form.
      if (t.kind != TokKind::Quoted || t.text[0] != '[') continue;
      std::string q = "\"";
      for (char c : unquoteName(t)) q += c == '"' ? std::string("\"\"") : std::string(1, c);
      t.text = q + "\"";
    }
  }

  // Dotted names: database, schema and catalogue names.
  void names() {
    // Rebuilds the token list, replacing each recognised dotted name with a single Word token.
    Tokens out;
    for (std::size_t i = 0; i < t_.size();) {
      const Token& first = t_[i];
      // A name starts at a word or quoted token followed by '.', unless the output already ends in
      // '.'; this keeps the b in a.b.c from starting a second name.
      bool nameStart = (first.kind == TokKind::Word || first.kind == TokKind::Quoted) && i + 1 < t_.size() &&
                       isSym(t_[i + 1], ".") && (out.empty() || !isSym(out.back(), "."));
      if (!nameStart) {
        out.push_back(t_[i++]);
        continue;
      }
      // parts separated by '.', an empty part for "..".
      std::vector<Token> parts{first};
      std::size_t j = i + 1;
      while (j < t_.size() && isSym(t_[j], ".")) {
        // A part must follow its dot with no blank in between; "a. b" ends the name at the dot.
        if (j + 1 < t_.size() && (t_[j + 1].kind == TokKind::Word || t_[j + 1].kind == TokKind::Quoted) &&
            t_[j + 1].lead.empty()) {
          parts.push_back(t_[j + 1]);
          j += 2;
        } else if (j + 1 < t_.size() && isSym(t_[j + 1], ".")) {
          // In db..table the empty part stands for the default schema. j moves by one only, so the
          // next '.' is seen on the next turn.
          parts.push_back(Token{TokKind::Word, "", ""});
          j += 1;
        } else {
          break;
        }
      }
      // Upper-cased unquoted parts are used only for matching; the replacement keeps each part's
      // own text.
      std::vector<std::string> plain;
      for (const auto& p : parts) plain.push_back(text::toUpper(unquoteName(p)));
      std::string lead = first.lead;
      std::string replacement;
      auto joinFrom = [&](std::size_t k) {
        std::string s;
        for (; k < parts.size(); ++k) s += (s.empty() ? "" : ".") + parts[k].text;
        return s;
      };
      // Matches the parts one by one and needs the same count; a "*" entry accepts any part.
      auto is = [&](std::initializer_list<const char*> want) {
        if (plain.size() != want.size()) return false;
        std::size_t k = 0;
        for (const char* w : want) {
          if (std::string(w) != "*" && plain[k] != w) return false;
          ++k;
        }
        return true;
      };
      // System catalogue names become the database-list table or subqueries over
      // main.sqlite_master, which hold only the main database's tables and views.
      if (is({"MASTER", "", "SYSDATABASES"}) || is({"MASTER", "DBO", "SYSDATABASES"}) || is({"SYS", "DATABASES"}) ||
          is({"MASTER", "SYS", "DATABASES"})) {
        out_.usesDatabaseList = true;
        replacement = kDatabaseListTable;
      } else if (is({"SYS", "PARTITIONS"})) {
        replacement =
            "(SELECT rowid AS object_id, 0 AS index_id, 1 AS partition_number, tsql_table_rows(name) AS rows "
            "FROM main.sqlite_master WHERE type = 'table')";
      } else if (is({"SYS", "OBJECTS"}) || is({"SYS", "TABLES"})) {
        replacement =
            "(SELECT rowid AS object_id, name, CASE type WHEN 'table' THEN 'U' ELSE 'V' END AS type, "
            "1 AS schema_id FROM main.sqlite_master WHERE type IN ('table', 'view'))";
      } else if (is({"INFORMATION_SCHEMA", "TABLES"})) {
        replacement =
            "(SELECT 'main' AS TABLE_CATALOG, 'dbo' AS TABLE_SCHEMA, name AS TABLE_NAME, CASE type WHEN 'table' "
            "THEN 'BASE TABLE' ELSE 'VIEW' END AS TABLE_TYPE FROM main.sqlite_master WHERE type IN ('table', "
            "'view'))";
      } else if (plain.size() >= 3 && (plain[1].empty() || plain[1] == "DBO") && !plain[0].empty()) {
        replacement = dbRef(unquoteName(parts[0])) + "." + joinFrom(2);
      } else if (plain.size() >= 2 && plain[0] == "DBO") {
        replacement = joinFrom(1);
      } else {
        // Any other dotted name, such as alias.column, is copied token by token.
        for (std::size_t k = i; k < j; ++k) out.push_back(t_[k]);
        i = j;
        continue;
      }
      // The whole name becomes one Word token carrying the first part's leading blank.
      out.push_back(Token{TokKind::Word, replacement, lead});
      i = j;
    }
    t_ = std::move(out);
  }

  // Table hints: WITH (NOLOCK) and its relatives carry no meaning here.
  void hints() {
    static const std::set<std::string> kHints = {"NOLOCK",   "READUNCOMMITTED", "ROWLOCK", "HOLDLOCK", "UPDLOCK",
                                                 "READPAST", "NOWAIT",          "TABLOCK", "PAGLOCK",  "READCOMMITTED"};
    Tokens out;
    for (std::size_t i = 0; i < t_.size(); ++i) {
      // Recognised only when the first word inside the parentheses is a known hint; then
      // everything from WITH to the first ')' after it is dropped.
      if (isWord(t_[i], "WITH") && i + 2 < t_.size() && isSym(t_[i + 1], "(") && t_[i + 2].kind == TokKind::Word &&
          kHints.count(text::toUpper(t_[i + 2].text))) {
        std::size_t j = i + 2;
        while (j < t_.size() && !isSym(t_[j], ")")) ++j;
        // keep the blank that separated the hint from what follows
        if (j + 1 < t_.size() && t_[j + 1].lead.empty()) t_[j + 1].lead = " ";
        i = j;
        continue;
      }
      out.push_back(t_[i]);
    }
    t_ = std::move(out);
  }

  void functions() {
    // N'...' is the same text for the engine (UTF-8 throughout), the last
    // token included.
    for (Token& w : t_)
      if (w.kind == TokKind::String && (w.text[0] == 'N' || w.text[0] == 'n')) w.text.erase(0, 1);
    // Matched after the N prefixes are gone, because CONVERT needs to find its closing
    // parenthesis.
    Matches m = matchAll(t_);
    for (std::size_t i = 0; i + 1 < t_.size(); ++i) {
      Token& w = t_[i];
      if (w.kind != TokKind::Word || !isSym(t_[i + 1], "(")) continue;
      // A word after '.' is part of a dotted name and keeps its spelling.
      if (i > 0 && isSym(t_[i - 1], ".")) continue;
      std::string u = text::toUpper(w.text);
      // The engine's own format() is printf: it would return the value
      // unformatted instead of failing.
      if (u == "FORMAT")
        throw DbError("El motor integrado no admite la función FORMAT de SQL Server; use CONVERT con un estilo.");
      // Renames whose arguments need no change.
      static const std::pair<const char*, const char*> kRename[] = {{"ISNULL", "IFNULL"},
                                                                    {"LEN", "tsql_len"},
                                                                    {"LEFT", "tsql_left"},
                                                                    {"RIGHT", "tsql_right"},
                                                                    {"GETDATE", "tsql_getdate"},
                                                                    {"SYSDATETIME", "tsql_getdate"},
                                                                    {"CURRENT_TIMESTAMP", "tsql_getdate"},
                                                                    {"CHARINDEX", "tsql_charindex"},
                                                                    {"ISNUMERIC", "tsql_isnumeric"},
                                                                    {"SPACE", "tsql_space"},
                                                                    {"REPLICATE", "tsql_replicate"},
                                                                    {"DATALENGTH", "length"},
                                                                    {"SUBSTRING", "substr"},
                                                                    {"CEILING", "tsql_ceiling"},
                                                                    {"FLOOR", "tsql_floor"}};
      for (const auto& [from, to] : kRename)
        if (u == from) w.text = to;
      // The date part is a bare word in T-SQL and becomes a lower-case string: DATEADD(DAY, 1, d)
      // becomes tsql_dateadd('day', 1, d).
      if (u == "DATEADD" || u == "DATEDIFF" || u == "DATEPART" || u == "DATENAME") {
        w.text = "tsql_" + text::toLower(u);
        if (i + 2 < t_.size() && t_[i + 2].kind == TokKind::Word) {
          t_[i + 2].kind = TokKind::String;
          t_[i + 2].text = "'" + text::toLower(t_[i + 2].text) + "'";
        }
      } else if (u == "CONVERT") {
        // CONVERT(type, expr[, style]) -> tsql_convert('type', expr[, style])
        int close = m.paren[i + 1];
        std::size_t k = i + 2;
        std::string type;
        int depth = 0;
        while (static_cast<int>(k) < close && !(depth == 0 && isSym(t_[k], ","))) {
          if (isSym(t_[k], "(")) ++depth;
          if (isSym(t_[k], ")")) --depth;
          type += t_[k].text;
          t_[k].text.clear();
          t_[k].lead.clear();
          ++k;
        }
        w.text = "tsql_convert";
        if (i + 2 < t_.size()) t_[i + 2] = Token{TokKind::String, "'" + text::toUpper(type) + "'", ""};
      } else if (u == "CAST") {
        cast(i, m);
      }
    }
  }

  // CAST(expr AS type): the types the embedded engine would read differently.
  void cast(std::size_t i, const Matches& m) {
    // Looks for AS outside inner parentheses; when there is more than one, the last such AS is
    // kept.
    int close = m.paren[i + 1];
    int as = -1, depth = 0;
    for (int k = static_cast<int>(i) + 2; k < close; ++k) {
      if (isSym(t_[k], "(")) ++depth;
      if (isSym(t_[k], ")")) --depth;
      if (depth == 0 && isWord(t_[k], "AS")) as = k;
    }
    // Without a type after AS, the CAST is left unchanged.
    if (as < 0 || as + 1 >= close) return;
    std::string type = text::toUpper(t_[as + 1].text);
    int scale = -1;
    // The scale is the number after the last comma, so DECIMAL(18, 2) gives 2; DECIMAL(18), with
    // no comma, gives 0.
    if (as + 2 < close && isSym(t_[as + 2], "(")) {
      // DECIMAL(p, s): the scale is the number after the comma.
      for (int k = as + 3; k < close; ++k)
        if (isSym(t_[k], ",") && k + 1 < close) scale = std::atoi(t_[k + 1].text.c_str());
      if (scale < 0) scale = 0;
    }
    // Empties AS and the type up to the closing parenthesis, turns the function name into fn, and
    // puts extraArg where AS was. Example: CAST(x AS DECIMAL(18, 2)) becomes tsql_decimal(x, 2).
    auto replaceWithCall = [&](const std::string& fn, const std::string& extraArg) {
      t_[i].text = fn;
      for (int k = as; k < close; ++k) {
        t_[k].text.clear();
        t_[k].lead.clear();
      }
      t_[as].text = extraArg;
    };
    // Keeps CAST and AS, renames the type and drops its length: CAST(n AS varchar(20)) becomes
    // CAST(n AS TEXT).
    auto replaceType = [&](const std::string& sqliteType) {
      for (int k = as + 2; k < close; ++k) {
        t_[k].text.clear();
        t_[k].lead.clear();
      }
      t_[as + 1].text = sqliteType;
    };
    if (type == "DATETIME" || type == "SMALLDATETIME" || type == "DATETIME2")
      replaceWithCall("tsql_datetime", "");
    else if (type == "DATE")
      replaceWithCall("tsql_date", "");
    else if (type == "DECIMAL" || type == "NUMERIC")
      replaceWithCall("tsql_decimal", ", " + std::to_string(std::max(scale, 0)));
    else if (type == "MONEY" || type == "SMALLMONEY")
      replaceWithCall("tsql_decimal", ", 4");
    else if (type == "FLOAT" || type == "REAL")
      replaceType("REAL");
    else if (type == "BIGINT" || type == "INT" || type == "SMALLINT" || type == "TINYINT" || type == "BIT")
      replaceType("INTEGER");
    else if (type.find("CHAR") != std::string::npos || type == "TEXT" || type == "NTEXT")
      replaceType("TEXT");
  }

  // @name outside EXEC arguments: the engine would bind NULL to it where SQL
  // Server refuses the statement.
  void variables() {
    // translate has already removed the "@Name =" prefixes of EXEC arguments, so any @ word left
    // here throws.
    for (const Token& t : t_)
      if (t.kind == TokKind::Word && t.text[0] == '@')
        throw DbError("Debe declarar la variable escalar \"" + t.text + "\".",
                      "Must declare the scalar variable \"" + t.text + "\".");
  }

  // Stops of an operand: what a comparison's side cannot contain at its level.
  bool stopsOperand(const Token& t) {
    // Symbols that end a side, and any keyword or END; other symbols, such as '.', '+' and '*',
    // stay inside the side.
    if (t.kind == TokKind::Symbol)
      return t.text == "(" || t.text == ")" || t.text == "," || t.text == ";" || isComparison(t);
    return isKeyword(t) || isWord(t, "END");
  }

  // First token of the side that ends at e (the side left of an operator).
  std::size_t sideStart(std::size_t e, const Matches& m) {
    // Walks left from e, jumping over whole parenthesised groups and CASE ... END blocks, and
    // stops after the first stop token. For WHERE a.b = ?1 with e at b, it returns the index of a.
    std::size_t k = e + 1;
    while (k > 0) {
      const Token& t = t_[k - 1];
      if (isSym(t, ")") && m.paren[k - 1] >= 0) {
        k = static_cast<std::size_t>(m.paren[k - 1]);
        continue;
      }
      if (isWord(t, "END") && m.caseEnd[k - 1] >= 0) {
        k = static_cast<std::size_t>(m.caseEnd[k - 1]);
        continue;
      }
      if (stopsOperand(t)) break;
      --k;
    }
    return k;
  }

  // One past the last token of the side that starts at b.
  std::size_t sideEnd(std::size_t b, const Matches& m) {
    // Mirrors sideStart to the right: groups and CASE blocks are jumped over whole, and the result
    // is the index of the first stop token.
    std::size_t k = b;
    while (k < t_.size()) {
      const Token& t = t_[k];
      if (isSym(t, "(") && m.paren[k] >= 0) {
        k = static_cast<std::size_t>(m.paren[k]) + 1;
        continue;
      }
      if (isWord(t, "CASE") && m.caseEnd[k] >= 0) {
        k = static_cast<std::size_t>(m.caseEnd[k]) + 1;
        continue;
      }
      if (stopsOperand(t)) break;
      ++k;
    }
    return k;
  }

  // What the tokens [b, e) hold, as far as dates go.
  ColumnClass classOf(std::size_t b, std::size_t e, const Matches& m) {
    // Decides from the shape of [b, e) alone; anything it does not recognise is Unknown.
    if (b >= e) return ColumnClass::Unknown;
    if (isSym(t_[b], "(") && m.paren[b] == static_cast<int>(e) - 1) return classOf(b + 1, e - 1, m);  // (a.b)
    const Token& first = t_[b];
    if (first.kind == TokKind::Word && b + 1 < e && isSym(t_[b + 1], "(") &&
        m.paren[b + 1] == static_cast<int>(e) - 1) {
      std::string u = text::toUpper(first.text);
      // These names exist only after functions() has renamed GETDATE, CAST and DATEADD.
      if (u == "TSQL_GETDATE" || u == "TSQL_DATETIME" || u == "TSQL_DATE" || u == "TSQL_DATEADD")
        return ColumnClass::DateTime;
      // ISNULL(code, '') and the like: text when every argument that is not
      // a literal is, so that the comparison's literals are converted once
      // here rather than per row.
      if (u == "IFNULL" || u == "ISNULL" || u == "COALESCE") {
        std::vector<std::pair<std::size_t, std::size_t>> parts;
        std::size_t start = b + 2;
        // Splits the arguments at commas outside nested groups; the last part ends at the closing
        // parenthesis.
        for (std::size_t k = start; k <= e - 1; ++k) {
          if (k == e - 1 || isSym(t_[k], ",")) {
            parts.emplace_back(start, k);
            start = k + 1;
          } else if (isSym(t_[k], "(") && m.paren[k] >= 0) {
            k = static_cast<std::size_t>(m.paren[k]);
          } else if (isWord(t_[k], "CASE") && m.caseEnd[k] >= 0) {
            k = static_cast<std::size_t>(m.caseEnd[k]);
          }
        }
        return resultClass(parts, m);
      }
      return ColumnClass::Unknown;
    }
    // CASE ... THEN a ... ELSE b END: what every result holds.
    if (isWord(first, "CASE") && m.caseEnd[b] == static_cast<int>(e) - 1) {
      std::vector<std::pair<std::size_t, std::size_t>> results;
      std::size_t start = 0;
      bool inResult = false;
      for (std::size_t k = b + 1; k <= e - 1; ++k) {
        const Token& t = t_[k];
        bool ends = k == e - 1 || isWord(t, "WHEN") || isWord(t, "ELSE");
        if (inResult && ends) {
          results.emplace_back(start, k);
          inResult = false;
        }
        if (k == e - 1) break;
        if (isWord(t, "THEN") || isWord(t, "ELSE")) {
          start = k + 1;
          inResult = true;
        } else if (isSym(t, "(") && m.paren[k] >= 0) {
          k = static_cast<std::size_t>(m.paren[k]);
        } else if (isWord(t, "CASE") && m.caseEnd[k] >= 0) {
          k = static_cast<std::size_t>(m.caseEnd[k]);
        }
      }
      return resultClass(results, m);
    }
    // name, alias.name, db.table.name
    for (std::size_t k = b; k < e; ++k) {
      bool namePart = (k - b) % 2 == 0;
      if (namePart ? !(t_[k].kind == TokKind::Word || t_[k].kind == TokKind::Quoted) || isKeyword(t_[k])
                   : !isSym(t_[k], "."))
        return ColumnClass::Unknown;
    }
    // A chain with an even token count ends on a dot and is Unknown. Otherwise the classifier, if
    // there is one, is asked about the last part only: for o.Fecha it is asked about Fecha.
    if ((e - b) % 2 == 0 || !classify_) return ColumnClass::Unknown;
    return classify_(unquoteName(t_[e - 1]));
  }

  // The class of an expression whose value is one of `parts`: a NULL never
  // decides; text literals beside text give text; date-times only when no
  // part is a literal.
  ColumnClass resultClass(const std::vector<std::pair<std::size_t, std::size_t>>& parts, const Matches& m) {
    // Example: ISNULL(code, '') with code NotDateTime gives NotDateTime. ISNULL(fecha, '') with
    // fecha DateTime gives Unknown, because a literal sits beside a date-time. A part that is
    // empty or Unknown makes the whole result Unknown.
    bool any = false, literal = false, dates = true, texts = true;
    for (auto [pb, pe] : parts) {
      if (pb >= pe) return ColumnClass::Unknown;
      if (pe == pb + 1 && isWord(t_[pb], "NULL")) continue;
      if (pe == pb + 1 && t_[pb].kind == TokKind::String) {
        literal = true;
        continue;
      }
      ColumnClass c = classOf(pb, pe, m);
      if (c == ColumnClass::Unknown) return ColumnClass::Unknown;
      any = true;
      dates = dates && c == ColumnClass::DateTime;
      texts = texts && c == ColumnClass::NotDateTime;
    }
    if (!any) return ColumnClass::Unknown;
    if (texts) return ColumnClass::NotDateTime;
    return dates && !literal ? ColumnClass::DateTime : ColumnClass::Unknown;
  }

  // A replacement of one token by several; indexes refer to the token list as it was when the
  // edits were collected.
  struct Edit {
    std::size_t at;      // the value's token
    Tokens replacement;  // what takes its place
  };

  // The value at v read as the side [b, e) reads it.
  Edit compared(std::size_t v, std::size_t b, std::size_t e, const Matches& m) {
    const Token& value = t_[v];
    Edit edit{v, {}};
    auto call = [&](const char* fn, Tokens args) {
      edit.replacement.push_back(Token{TokKind::Word, fn, value.lead});
      edit.replacement.push_back(sym("("));
      for (auto& a : args) edit.replacement.push_back(std::move(a));
      edit.replacement.push_back(sym(")"));
    };
    Token bare = value;
    bare.lead.clear();
    // An empty side, which is passed when both sides are values, reads as text.
    switch (b < e ? classOf(b, e, m) : ColumnClass::NotDateTime) {
      case ColumnClass::DateTime:
        if (value.kind == TokKind::String)
          edit.replacement.push_back(Token{
              TokKind::String, quoteString(dateTimeFromServerText(unquoteString(value.text)).toString()), value.lead});
        else
          call("tsql_datevalue", {bare});
        break;
      case ColumnClass::NotDateTime:
        if (value.kind == TokKind::String)
          edit.replacement.push_back(
              Token{TokKind::String, quoteString(text::trimRight(unquoteString(value.text))), value.lead});
        else
          call("tsql_text", {bare});
        break;
      case ColumnClass::Unknown: {
        // The other side's tokens are copied into the call, and the first one loses its leading
        // blank.
        Tokens args(t_.begin() + static_cast<long>(b), t_.begin() + static_cast<long>(e));
        args.front().lead.clear();
        args.push_back(sym(","));
        args.push_back(bare);
        args.back().lead = " ";
        call("tsql_compared", std::move(args));
        break;
      }
    }
    return edit;
  }

  // Literals and parameters compared with something take its type: SQL
  // Server converts the text to the other side's type (a date-time column
  // reads '20240112' as a day; a text column keeps '39021001' as text), and
  // compares text as if padded with blanks.
  void comparisons() {
    // Drops the tokens that CAST and CONVERT emptied, so that neighbouring tokens are real ones.
    Tokens kept;
    for (auto& t : t_)
      if (!t.text.empty()) kept.push_back(std::move(t));
    t_ = std::move(kept);
    Matches m = matchAll(t_);
    std::vector<Edit> edits;
    // UPDATE's SET list: "a = v" there assigns, it does not compare.
    bool inSet = false;
    int depth = 0;
    for (std::size_t p = 0; p < t_.size(); ++p) {
      if (isSym(t_[p], "(")) ++depth;
      if (isSym(t_[p], ")")) --depth;
      // SET starts the skipped list and a WHERE or FROM at depth 0 ends it; a WHERE inside
      // parentheses in the SET list does not end it.
      if (isWord(t_[p], "SET")) inSet = true;
      if (depth == 0 && (isWord(t_[p], "WHERE") || isWord(t_[p], "FROM"))) inSet = false;
      if (inSet) continue;
      // For d >= ?1, the side d spans the tokens before the operator and ?1 is read as d reads it.
      // For '1' = ?1, both sides are single values and each is compared against an empty side,
      // that is, as text.
      if (isComparison(t_[p]) && p > 0 && p + 1 < t_.size()) {
        std::size_t lb = sideStart(p - 1, m), re = sideEnd(p + 1, m);
        bool leftValue = lb + 1 == p && isValue(t_[lb]);
        bool rightValue = re == p + 2 && isValue(t_[p + 1]);
        if (rightValue) edits.push_back(compared(p + 1, leftValue ? p : lb, p, m));
        if (leftValue) edits.push_back(compared(lb, rightValue ? p : p + 1, rightValue ? p : re, m));
      } else if (isWord(t_[p], "BETWEEN") && p > 1) {
        std::size_t e = isWord(t_[p - 1], "NOT") ? p - 1 : p;
        std::size_t lb = sideStart(e - 1, m);
        std::size_t lowEnd = sideEnd(p + 1, m);
        if (lowEnd >= t_.size() || !isWord(t_[lowEnd], "AND")) continue;
        std::size_t highEnd = sideEnd(lowEnd + 1, m);
        if (lowEnd == p + 2 && isValue(t_[p + 1])) edits.push_back(compared(p + 1, lb, e, m));
        if (highEnd == lowEnd + 2 && isValue(t_[lowEnd + 1])) edits.push_back(compared(lowEnd + 1, lb, e, m));
      } else if (isWord(t_[p], "IN") && p > 1 && p + 2 < t_.size() && isSym(t_[p + 1], "(") &&
                 !isWord(t_[p + 2], "SELECT")) {
        std::size_t e = isWord(t_[p - 1], "NOT") ? p - 1 : p;
        std::size_t lb = sideStart(e - 1, m);
        std::size_t close = static_cast<std::size_t>(m.paren[p + 1]);
        for (std::size_t k = p + 2; k < close;) {
          std::size_t itemEnd = sideEnd(k, m);
          if (itemEnd == k + 1 && isValue(t_[k])) edits.push_back(compared(k, lb, e, m));
          // Steps past the item and the comma after it.
          k = itemEnd + 1;
        }
      }
    }
    // Sorted because a left value's edit is pushed after the right value's. Applied from the last
    // index back, so earlier indexes stay valid as replacements change lengths.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
      t_.erase(t_.begin() + static_cast<long>(it->at));
      t_.insert(t_.begin() + static_cast<long>(it->at), it->replacement.begin(), it->replacement.end());
    }
  }

  // SELECT TOP n -> LIMIT n at the end of that SELECT.
  void top() {
    // Rewrites the first SELECT that has a TOP, then searches again. Each round removes one TOP,
    // so the loop ends.
    for (;;) {
      std::size_t sel = 0;
      bool found = false;
      std::size_t topAt = 0;
      for (std::size_t i = 0; i < t_.size() && !found; ++i) {
        if (!isWord(t_[i], "SELECT")) continue;
        std::size_t k = i + 1;
        // DISTINCT or ALL may come between SELECT and TOP.
        if (k < t_.size() && (isWord(t_[k], "DISTINCT") || isWord(t_[k], "ALL"))) ++k;
        if (k < t_.size() && isWord(t_[k], "TOP")) {
          sel = i;
          topAt = k;
          found = true;
        }
      }
      if (!found) return;
      // Matched again each round, because the previous round moved the tokens.
      Matches m = matchAll(t_);
      std::size_t exprBegin = topAt + 1, exprEnd;
      if (exprBegin >= t_.size()) throw DbError("TOP sin valor.");
      // TOP (expr) keeps its parentheses in the LIMIT; TOP 10 takes one token.
      if (isSym(t_[exprBegin], "("))
        exprEnd = static_cast<std::size_t>(m.paren[exprBegin]);
      else
        exprEnd = exprBegin;
      if (exprEnd + 1 < t_.size() && (isWord(t_[exprEnd + 1], "PERCENT") || isWord(t_[exprEnd + 1], "WITH")))
        throw DbError("El motor integrado no admite TOP ... PERCENT ni WITH TIES.");
      Tokens limit(t_.begin() + static_cast<long>(exprBegin), t_.begin() + static_cast<long>(exprEnd) + 1);
      limit.front().lead = " ";
      // End of this SELECT: a closing parenthesis of an enclosing group, ';',
      // the end, or a compound operator at the same depth.
      std::size_t end = exprEnd + 1;
      int depth = 0;
      bool compound = false;
      for (; end < t_.size(); ++end) {
        if (isSym(t_[end], "("))
          ++depth;
        else if (isSym(t_[end], ")")) {
          // A ')' at depth 0 closes the group that holds this SELECT, such as a subquery.
          if (depth == 0) break;
          --depth;
        } else if (depth == 0 && (isSym(t_[end], ";") || isWord(t_[end], "UNION") || isWord(t_[end], "EXCEPT") ||
                                  isWord(t_[end], "INTERSECT"))) {
          compound = !isSym(t_[end], ";");
          break;
        }
      }
      // A SELECT after a compound operator is wrapped too: the engine would
      // apply a LIMIT at its end to the whole compound.
      if (sel > 0 && (isWord(t_[sel - 1], "ALL") || isWord(t_[sel - 1], "UNION") || isWord(t_[sel - 1], "EXCEPT") ||
                      isWord(t_[sel - 1], "INTERSECT")))
        compound = true;
      // Example: SELECT TOP 5 a FROM t UNION SELECT b FROM u becomes SELECT * FROM (SELECT a FROM
      // t LIMIT 5) UNION SELECT b FROM u.
      Tokens out(t_.begin(), t_.begin() + static_cast<long>(sel));
      if (compound) {
        out.push_back(Token{TokKind::Word, "SELECT", t_[sel].lead});
        out.push_back(sym("*", " "));
        out.push_back(Token{TokKind::Word, "FROM", " "});
        out.push_back(sym("(", " "));
      }
      Token s = t_[sel];
      if (compound) s.lead.clear();
      out.push_back(s);
      for (std::size_t k = sel + 1; k < topAt; ++k) out.push_back(t_[k]);
      // the select list keeps the blank that followed TOP n
      std::size_t rest = exprEnd + 1;
      for (std::size_t k = rest; k < end; ++k) out.push_back(t_[k]);
      out.push_back(Token{TokKind::Word, "LIMIT", " "});
      out.insert(out.end(), limit.begin(), limit.end());
      if (compound) out.push_back(sym(")", " "));
      for (std::size_t k = end; k < t_.size(); ++k) out.push_back(t_[k]);
      t_ = std::move(out);
    }
  }

  // b == e means a one-token operand; otherwise the first token names the function. CAST is text
  // when TEXT appears in it, which after cast() means a character type. tsql_convert is text when
  // its type string, two tokens past the name, contains CHAR.
  bool textOperand(std::size_t b, std::size_t e) {
    if (b == e && t_[b].kind == TokKind::String) return true;
    if (t_[b].kind != TokKind::Word) return false;
    static const std::set<std::string> kTextFunctions = {"TSQL_LEFT", "TSQL_RIGHT", "RTRIM",      "LTRIM",
                                                         "TRIM",      "REPLACE",    "SUBSTR",     "UPPER",
                                                         "LOWER",     "CHAR",       "TSQL_SPACE", "TSQL_REPLICATE"};
    std::string u = text::toUpper(t_[b].text);
    if (kTextFunctions.count(u)) return true;
    if (u == "CAST")
      for (std::size_t k = b; k <= e; ++k)
        if (isWord(t_[k], "TEXT")) return true;
    if (u == "TSQL_CONVERT" && b + 2 <= e) return t_[b + 2].text.find("CHAR") != std::string::npos;
    return false;
  }

  // First token of the operand that ends at e.
  std::size_t operandStart(std::size_t e, const Matches& m) {
    // Extends left over a call's name, any dotted prefix, and *, / or % operands, since these bind
    // tighter than + and -. In a * b + c, the operand before + starts at a.
    std::size_t s = e;
    if (isSym(t_[e], ")")) {
      s = static_cast<std::size_t>(m.paren[e]);
      if (s > 0 && t_[s - 1].kind == TokKind::Word && !isKeyword(t_[s - 1])) --s;
    } else if (isWord(t_[e], "END") && m.caseEnd[e] >= 0) {
      s = static_cast<std::size_t>(m.caseEnd[e]);
    }
    while (s >= 2 && isSym(t_[s - 1], ".") && (t_[s - 2].kind == TokKind::Word || t_[s - 2].kind == TokKind::Quoted))
      s -= 2;
    if (s >= 2 && (isSym(t_[s - 1], "*") || isSym(t_[s - 1], "/") || isSym(t_[s - 1], "%")) && endsOperand(t_[s - 2]))
      return operandStart(s - 2, m);
    return s;
  }

  // Last token of the operand that starts at s.
  std::size_t operandEnd(std::size_t s, const Matches& m) {
    // An operator at the end of the statement leaves no operand.
    if (s >= t_.size()) throw DbError("Expresión incompleta después de un operador.");
    std::size_t e = s;
    // A leading sign belongs to the operand that follows it.
    if ((isSym(t_[s], "-") || isSym(t_[s], "+")) && s + 1 < t_.size()) return operandEnd(s + 1, m);
    if (isSym(t_[s], "("))
      e = static_cast<std::size_t>(m.paren[s]);
    else if (isWord(t_[s], "CASE") && m.caseEnd[s] >= 0)
      e = static_cast<std::size_t>(m.caseEnd[s]);
    else if (t_[s].kind == TokKind::Word && s + 1 < t_.size() && isSym(t_[s + 1], "("))
      e = static_cast<std::size_t>(m.paren[s + 1]);
    // Extends right over dotted parts and over *, / or % operands, mirroring operandStart.
    while (e + 2 < t_.size() && isSym(t_[e + 1], ".") &&
           (t_[e + 2].kind == TokKind::Word || t_[e + 2].kind == TokKind::Quoted))
      e += 2;
    if (e + 2 < t_.size() && (isSym(t_[e + 1], "*") || isSym(t_[e + 1], "/") || isSym(t_[e + 1], "%")))
      return operandEnd(e + 2, m);
    return e;
  }

  // A + or - is binary when the nearest non-empty token before it ends an operand. In a - -1, the
  // second minus follows '-', so it is unary.
  bool binaryAt(std::size_t p) {
    if (!(isSym(t_[p], "+") || isSym(t_[p], "-")) || p == 0) return false;
    std::size_t q = p;
    while (q > 0 && t_[q - 1].text.empty()) --q;
    return q > 0 && endsOperand(t_[q - 1]);
  }

  void plus() {
    // Drop emptied tokens so that neighbours are real.
    Tokens kept;
    for (auto& t : t_)
      if (!t.text.empty()) kept.push_back(std::move(t));
    t_ = std::move(kept);
    Matches m = matchAll(t_);
    // Marks operators already handled as part of a chain, so each chain is rewritten once.
    std::vector<bool> done(t_.size(), false);
    for (std::size_t p = 0; p < t_.size(); ++p) {
      if (done[p] || !binaryAt(p)) continue;
      // Whole chain a op b op c ... at this level.
      std::size_t first = operandStart(p - 1, m);
      while (first >= 2 && binaryAt(first - 1)) first = operandStart(first - 2, m);
      // Before this, first was moved back to the chain's first operand; from there, operands and
      // operators are collected to the right.
      std::vector<std::pair<std::size_t, std::size_t>> operands;
      std::vector<std::size_t> ops;
      std::size_t b = first;
      for (;;) {
        std::size_t e = operandEnd(b, m);
        operands.emplace_back(b, e);
        if (e + 1 < t_.size() && binaryAt(e + 1)) {
          ops.push_back(e + 1);
          b = e + 2;
        } else {
          break;
        }
      }
      for (std::size_t o : ops) done[o] = true;
      bool anyPlus = false, anyText = false, allNumbers = true, anyDate = false;
      for (std::size_t o : ops) anyPlus = anyPlus || t_[o].text == "+";
      for (auto [ob, oe] : operands) {
        anyText = anyText || textOperand(ob, oe);
        allNumbers = allNumbers && ob == oe && t_[ob].kind == TokKind::Number;
        std::string u = text::toUpper(t_[ob].text);
        anyDate = anyDate || u == "TSQL_GETDATE" || u == "TSQL_DATETIME" || u == "TSQL_DATE" || u == "TSQL_DATEADD";
      }
      // Chains made only of number literals, such as 1 + 2, are left to the engine.
      if (allNumbers) continue;
      // Only '+' with at least one text operand means concatenation: a + ' ' + b becomes (a) || ('
      // ') || (b).
      if (anyText && anyPlus && std::all_of(ops.begin(), ops.end(), [&](std::size_t o) { return t_[o].text == "+"; })) {
        for (std::size_t o : ops) t_[o].text = "||";
        for (auto [ob, oe] : operands) {
          t_[ob].text = "(" + t_[ob].text;
          t_[oe].text += ")";
        }
        continue;
      }
      // A chain with only '-' and no date function keeps the engine's own subtraction.
      if (!anyPlus && !anyDate) continue;
      // tsql_add / tsql_sub, nested from the left.
      std::string prefix;
      // Prefixes open from the last operator to the first, so the nesting runs from the left: a +
      // b - c becomes tsql_sub(tsql_add(a, b), c).
      for (std::size_t k = ops.size(); k-- > 0;) prefix += t_[ops[k]].text == "+" ? "tsql_add(" : "tsql_sub(";
      t_[operands[0].first].text = prefix + t_[operands[0].first].text;
      for (std::size_t k = 0; k < ops.size(); ++k) {
        t_[ops[k]].text = ",";
        t_[operands[k + 1].second].text += ")";
      }
    }
  }

  // Each pass may replace the whole vector, so indexes into it hold only within one pass.
  Tokens t_;
  const std::string& mainDb_;
  const ColumnClassifier& classify_;
  // Receives the databases found by dbRef and the usesDatabaseList flag.
  TranslatedStatement& out_;
};

}  // namespace

// Parameters are numbered by first appearance across the whole batch, case-insensitive, and new
// names are added to names. Example: @a, @b, @A give ?1, ?2, ?1.
std::vector<std::vector<Token>> TsqlTranslator::split(std::string_view batch, std::vector<std::string>& names) const {
  Tokens all = tokenizeSql(batch);
  std::vector<Tokens> out(1);
  int depth = 0;
  for (Token& t : all) {
    if (t.kind == TokKind::Param) {
      std::size_t k = 0;
      while (k < names.size() && !text::iequals(names[k], t.text)) ++k;
      if (k == names.size()) names.push_back(t.text);
      t = Token{TokKind::Symbol, "?" + std::to_string(k + 1), t.lead};
    }
    if (isSym(t, "(")) ++depth;
    if (isSym(t, ")")) --depth;
    // A ';' at depth 0 starts a new statement; a ';' inside parentheses stays in the statement.
    if (depth == 0 && isSym(t, ";")) {
      out.emplace_back();
      continue;
    }
    if (t.text.empty()) continue;  // trailing blanks and comments
    out.back().push_back(std::move(t));
  }
  // Removes the empty statements left by ";;" or by a trailing ';'.
  std::erase_if(out, [](const Tokens& s) { return s.empty(); });
  return out;
}

TranslatedStatement TsqlTranslator::translate(std::vector<Token> st) const {
  TranslatedStatement out;
  if (st.empty()) {
    out.kind = TranslatedStatement::Kind::Skip;
    return out;
  }
  // Session options are skipped.
  if (isWord(st[0], "SET") && st.size() >= 2 &&
      (isWord(st[1], "NOCOUNT") || isWord(st[1], "ANSI_NULLS") || isWord(st[1], "QUOTED_IDENTIFIER") ||
       isWord(st[1], "DATEFORMAT") || isWord(st[1], "LANGUAGE") || isWord(st[1], "ARITHABORT"))) {
    out.kind = TranslatedStatement::Kind::Skip;
    return out;
  }
  // The procedure is the last part of the dotted name: EXEC dbo.Proc @a = 1 gives Proc.
  if (isWord(st[0], "EXEC") || isWord(st[0], "EXECUTE")) {
    out.kind = TranslatedStatement::Kind::Exec;
    std::size_t i = 1;
    std::string name;
    while (i < st.size() && (st[i].kind == TokKind::Word || st[i].kind == TokKind::Quoted || isSym(st[i], "."))) {
      if (!isSym(st[i], ".")) name = unquoteName(st[i]);
      ++i;
      // The name ends at the first token with a leading blank that is not a '.'.
      if (i < st.size() && !isSym(st[i], ".") && !st[i].lead.empty()) break;
    }
    out.procedure = name;
    // Arguments: "@Name = value" keeps only the value; values are evaluated by
    // one SELECT so that literals and parameters read as the engine reads them.
    Tokens args;
    int depth = 0;
    for (std::size_t k = i; k < st.size(); ++k) {
      // At depth 0, "@Name =" is skipped, so only the value remains.
      if (depth == 0 && st[k].kind == TokKind::Word && st[k].text[0] == '@' && k + 1 < st.size() &&
          isSym(st[k + 1], "=")) {
        ++k;
        continue;
      }
      if (isSym(st[k], "(")) ++depth;
      if (isSym(st[k], ")")) --depth;
      args.push_back(st[k]);
    }
    // The arguments become SELECT v1, v2, which is translated like any other statement; with no
    // arguments, sql stays empty.
    if (!args.empty()) {
      args.insert(args.begin(), Token{TokKind::Word, "SELECT", ""});
      args[1].lead = " ";
      Translation tr(std::move(args), mainDatabase_, classify_, out);
      out.sql = tr.run();
    }
    return out;
  }
  // Example: IF OBJECT_ID('t') IS NOT NULL DROP TABLE t gives the sql SELECT CASE WHEN
  // OBJECT_ID('t') IS NOT NULL THEN 1 ELSE 0 END and the body DROP TABLE t.
  if (isWord(st[0], "IF")) {
    // IF [NOT] EXISTS (...) stmt | IF OBJECT_ID(...) IS [NOT] NULL stmt
    Matches m = matchAll(st);
    std::size_t i = 1;
    if (i < st.size() && isWord(st[i], "NOT")) ++i;
    std::size_t condEnd = 0;
    if (i + 1 < st.size() && isWord(st[i], "EXISTS") && isSym(st[i + 1], "(")) {
      condEnd = static_cast<std::size_t>(m.paren[i + 1]);
    } else if (i + 1 < st.size() && st[i].kind == TokKind::Word && isSym(st[i + 1], "(")) {
      condEnd = static_cast<std::size_t>(m.paren[i + 1]);
      // condEnd moves onto NULL, past IS and an optional NOT.
      if (condEnd + 2 < st.size() && isWord(st[condEnd + 1], "IS")) {
        condEnd += 2;
        if (isWord(st[condEnd], "NOT")) ++condEnd;
      }
    } else {
      throw DbError("El motor integrado no admite esta forma de IF.");
    }
    Tokens cond(st.begin() + 1, st.begin() + static_cast<long>(condEnd) + 1);
    cond.insert(cond.begin(), sym("SELECT CASE WHEN"));
    cond.push_back(sym("THEN 1 ELSE 0 END", " "));
    Translation tr(std::move(cond), mainDatabase_, classify_, out);
    out.sql = tr.run();
    out.kind = TranslatedStatement::Kind::If;
    out.body.assign(st.begin() + static_cast<long>(condEnd) + 1, st.end());
    // A BEGIN ... END around the body is stripped; the body is returned untranslated.
    if (!out.body.empty() && isWord(out.body.front(), "BEGIN") && isWord(out.body.back(), "END")) {
      out.body.erase(out.body.begin());
      out.body.pop_back();
    }
    return out;
  }
  Translation tr(std::move(st), mainDatabase_, classify_, out);
  out.sql = tr.run();
  return out;
}

// Renders a batch as one string: plain SQL as it is, "EXEC name <args>" and "IF <cond> body",
// joined by ';'. A skipped statement still adds its ';' when text came before it.
std::string TsqlTranslator::translateText(std::string_view batch) const {
  std::vector<std::string> names;
  std::string out;
  for (auto& st : split(batch, names)) {
    TranslatedStatement t = translate(std::move(st));
    if (!out.empty()) out += ";";
    switch (t.kind) {
      case TranslatedStatement::Kind::Plain:
        out += t.sql;
        break;
      case TranslatedStatement::Kind::Exec:
        out += "EXEC " + t.procedure + (t.sql.empty() ? "" : " <" + t.sql + ">");
        break;
      case TranslatedStatement::Kind::If:
        out += "IF <" + t.sql + "> " + translate(t.body).sql;
        break;
      case TranslatedStatement::Kind::Skip:
        break;
    }
  }
  return out;
}

}  // namespace orva::db
