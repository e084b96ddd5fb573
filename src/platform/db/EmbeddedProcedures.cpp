/*
 * Keeps a process-wide, mutex-guarded map from upper-cased names to procedures, plus argument
 * helpers; lookup returns a copy of the stored function, so it runs without the lock.
 */
#include "platform/db/EmbeddedProcedures.h"

#include <map>
#include <mutex>

#include "platform/base/Text.h"
#include "platform/db/DbError.h"

namespace orva::db {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, EmbeddedProcedure> byName;  // key: the name in upper case
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void registerEmbeddedProcedure(std::string_view name, EmbeddedProcedure procedure) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Upper-casing the key makes names case-insensitive: registering exec_a then EXEC_A replaces the
  // first.
  r.byName[text::toUpper(name)] = std::move(procedure);
}

EmbeddedProcedure findEmbeddedProcedure(std::string_view name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.byName.find(text::toUpper(name));
  return it == r.byName.end() ? EmbeddedProcedure() : it->second;
}

std::string procedureTextArg(const std::vector<Value>& args, std::size_t i, std::string_view procedure) {
  // Index i counts from zero but the message counts from one: i = 0 reports parameter 1.
  if (i >= args.size() || args[i].isNull())
    throw DbError("El procedimiento " + std::string(procedure) + " espera el parámetro " + std::to_string(i + 1) + ".",
                  "Procedure or function '" + std::string(procedure) + "' expects parameter #" + std::to_string(i + 1) +
                      ", which was not supplied.");
  return args[i].toString();
}

DateTime procedureDateArg(const std::vector<Value>& args, std::size_t i, std::string_view procedure) {
  // A DateTime argument is taken as is; otherwise it is read as text (missing or NULL throws) and
  // must parse with DateTime::parse.
  if (i < args.size() && args[i].kind() == Value::Kind::DateTime) return args[i].dateTime();
  std::string s = procedureTextArg(args, i, procedure);
  auto d = DateTime::parse(s);
  if (!d) throw DbError("Fecha no válida para " + std::string(procedure) + ": " + s);
  return *d;
}

std::string bracketedIdentifier(std::string_view name) {
  std::string out = "[";
  // Each ']' becomes ']]' so the name cannot close the bracket early: a]b gives [a]]b].
  for (char c : name) out += c == ']' ? std::string("]]") : std::string(1, c);
  return out + "]";
}

}  // namespace orva::db
