/*
 * Splits SQL text into tokens, each keeping the blanks and comments before it in `lead`, so
 * joining lead and text in order gives back the input. tokenizeSql does the scanning and throws
 * DbError when a comment, literal or quoted name never closes. The other functions build on its
 * output: they list the named parameters, rewrite them as '?' marks, or strip the quoting from a
 * literal or name.
 */
#include "platform/db/SqlLexer.h"

#include <cctype>

#include "platform/base/Text.h"
#include "platform/db/DbError.h"

namespace orva::db {

namespace {

// Bytes from 0x80 up count as letters, so a name written in UTF-8 stays one Word.
bool wordStart(unsigned char c) {
  return std::isalpha(c) || c == '_' || c == '@' || c == '#' || c >= 0x80;
}
// Unlike wordStart, this also accepts digits and '$', which may follow but not begin a word.
bool wordChar(unsigned char c) {
  return std::isalnum(c) || c == '_' || c == '@' || c == '#' || c == '$' || c >= 0x80;
}

}  // namespace

std::vector<Token> tokenizeSql(std::string_view s) {
  std::vector<Token> out;
  std::string lead;
  std::size_t i = 0, n = s.size();
  auto unterminated = [](const char* what) {
    throw DbError(std::string("Instrucción SQL incompleta: ") + what + " sin cerrar.");
  };
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      lead.push_back(s[i++]);
      continue;
    }
    // The comment stops before the newline; the newline then joins `lead` as whitespace on the
    // next pass.
    if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      std::size_t e = s.find('\n', i);
      if (e == std::string_view::npos) e = n;
      lead.append(s.substr(i, e - i));
      i = e;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      std::size_t e = s.find("*/", i + 2);
      if (e == std::string_view::npos) unterminated("comentario");
      lead.append(s.substr(i, e + 2 - i));
      i = e + 2;
      continue;
    }
    // `lead` is cleared after the move so that the next token's leading text starts empty.
    Token t{TokKind::Symbol, {}, std::move(lead)};
    lead.clear();
    std::size_t start = i;
    // Moves past the closing `close`; a doubled `close` is part of the text.
    auto skipDelimited = [&](char close, const char* what) {
      for (;;) {
        if (i >= n) unterminated(what);
        if (s[i] == close) {
          if (i + 1 < n && s[i + 1] == close) {
            i += 2;
            continue;
          }
          ++i;
          return;
        }
        ++i;
      }
    };
    // For N'...' the scan starts past both the prefix and the quote; 'it''s' stays one String
    // token because skipDelimited steps over doubled quotes.
    if (c == '\'' || ((c == 'N' || c == 'n') && i + 1 < n && s[i + 1] == '\'')) {
      i += (c == '\'') ? 1 : 2;
      skipDelimited('\'', "texto entre comillas");
      t.kind = TokKind::String;
    } else if (c == '[') {
      ++i;
      skipDelimited(']', "nombre entre corchetes");
      t.kind = TokKind::Quoted;
    } else if (c == '"') {
      ++i;
      skipDelimited('"', "nombre entre comillas dobles");
      t.kind = TokKind::Quoted;
    } else if (c == ':' && i + 1 < n && wordStart(static_cast<unsigned char>(s[i + 1])) && s[i + 1] != '@' &&
               (out.empty() || !(out.back().text == ":" && out.back().lead.empty()))) {
      // A ':' that directly follows a ':' token, with no blanks between, is not taken as a
      // parameter.
      ++i;
      while (i < n && wordChar(static_cast<unsigned char>(s[i]))) ++i;
      t.kind = TokKind::Param;
      // Only the name is kept; joinTokens puts the ':' back.
      t.text = std::string(s.substr(start + 1, i - start - 1));
      out.push_back(std::move(t));
      continue;
    } else if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      while (i < n && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
      // The exponent is taken only when digits follow, so in "1e" the 'e' starts a Word. The digit
      // run above accepts any dots, so "1.2.3" is one Number.
      if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) {
          i = j;
          while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        }
      }
      t.kind = TokKind::Number;
    } else if (wordStart(c)) {
      while (i < n && wordChar(static_cast<unsigned char>(s[i]))) ++i;
      t.kind = TokKind::Word;
    } else {
      // Any other byte is a one-character Symbol, unless it and the next byte form one of these
      // pairs.
      static const char* kTwo[] = {"<=", ">=", "<>", "!=", "!<", "!>", "||", "::", "+=", "-="};
      t.kind = TokKind::Symbol;
      i += 1;
      if (i < n)
        for (const char* two : kTwo)
          if (s[start] == two[0] && s[i] == two[1]) {
            ++i;
            break;
          }
    }
    t.text = std::string(s.substr(start, i - start));
    out.push_back(std::move(t));
  }
  // Blanks or comments after the last token become a Symbol with empty text, so that the text
  // rebuilds exactly.
  if (!lead.empty()) out.push_back(Token{TokKind::Symbol, "", std::move(lead)});
  return out;
}

std::string joinTokens(const std::vector<Token>& tokens, std::string_view tail) {
  std::string out;
  for (const Token& t : tokens) {
    out += t.lead;
    if (t.kind == TokKind::Param) out += ':';
    out += t.text;
  }
  out += tail;
  return out;
}

std::vector<std::string> parameterNames(std::string_view sql) {
  std::vector<std::string> names;
  for (const Token& t : tokenizeSql(sql)) {
    if (t.kind != TokKind::Param) continue;
    bool seen = false;
    // Names are compared without regard to case and the first spelling is kept: ":Id and :ID"
    // gives only "Id".
    for (const auto& n : names) seen = seen || text::iequals(n, t.text);
    if (!seen) names.push_back(t.text);
  }
  return names;
}

PositionalSql toPositional(std::string_view sql) {
  PositionalSql out;
  for (const Token& t : tokenizeSql(sql)) {
    out.text += t.lead;
    if (t.kind == TokKind::Param) {
      out.text += '?';
      // Unlike parameterNames, repeats are kept, one name for each '?'.
      out.names.push_back(t.text);
    } else {
      out.text += t.text;
    }
  }
  return out;
}

std::string unquoteString(std::string_view token) {
  // The N is dropped before the quotes are checked; text shorter than two characters comes back
  // unchanged.
  if (!token.empty() && (token[0] == 'N' || token[0] == 'n')) token.remove_prefix(1);
  if (token.size() < 2) return std::string(token);
  token = token.substr(1, token.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < token.size(); ++i) {
    out.push_back(token[i]);
    if (token[i] == '\'' && i + 1 < token.size() && token[i + 1] == '\'') ++i;
  }
  return out;
}

std::string unquoteName(const Token& t) {
  if (t.kind != TokKind::Quoted || t.text.size() < 2) return t.text;
  // The closing character follows from the opening one: '[' pairs with ']', anything else with
  // '"'.
  char close = t.text[0] == '[' ? ']' : '"';
  std::string_view inner = std::string_view(t.text).substr(1, t.text.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    out.push_back(inner[i]);
    if (inner[i] == close && i + 1 < inner.size() && inner[i + 1] == close) ++i;
  }
  return out;
}

}  // namespace orva::db
