// Splits statement text into tokens (private to the data-access layer).
//
// Used to find ":Name" parameters outside literals, quoted names and comments,
// and by the T-SQL translator of the embedded engine. Joining the tokens with
// their leading text gives back the statement exactly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orva::db {

enum class TokKind {
  Word,    // keyword or bare name; also @variables and #temp names
  Quoted,  // [name] or "name"
  String,  // 'text' or N'text'
  Number,  // 12, 1.5, .5, 1e3
  Param,   // :Name (text holds the name without ':')
  Symbol,  // ( ) , . ; + - * / % = < > <= >= <> != || and the like
};

struct Token {
  TokKind kind;
  std::string text;  // as written (Param: the name only)
  std::string lead;  // blanks and comments before the token
};

// Throws DbError for an unterminated literal, quoted name or comment.
std::vector<Token> tokenizeSql(std::string_view sql);

// Text of the tokens, with their leading text, plus `tail`.
std::string joinTokens(const std::vector<Token>& tokens, std::string_view tail = {});

// Parameter names in order of first use, each once (case-insensitive).
std::vector<std::string> parameterNames(std::string_view sql);

// The statement with every ":Name" replaced by '?', and for each '?' in order
// the parameter name it stands for.
struct PositionalSql {
  std::string text;
  std::vector<std::string> names;
};
PositionalSql toPositional(std::string_view sql);

// The value of a String token without quotes, N prefix or doubled quotes.
std::string unquoteString(std::string_view token);
// The name inside a Quoted token ([a]]b] -> a]b); other tokens unchanged.
std::string unquoteName(const Token& token);

}  // namespace orva::db
