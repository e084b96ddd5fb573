/*
 * Looks up, adds and rebuilds a statement's named parameters by a linear, case-insensitive scan of
 * one list; add returns an existing entry instead of adding a second, and valueFor refuses any
 * parameter never assigned.
 */
#include "platform/db/Params.h"

#include "platform/base/Text.h"
#include "platform/db/DbError.h"

namespace orva::db {

Param* Params::find(std::string_view name) {
  for (auto& p : list_)
    if (text::iequals(p.name(), name)) return &p;
  return nullptr;
}

const Param* Params::find(std::string_view name) const {
  for (const auto& p : list_)
    if (text::iequals(p.name(), name)) return &p;
  return nullptr;
}

Param& Params::byName(std::string_view name) {
  if (Param* p = find(name)) return *p;
  throw DbError("Parámetro no encontrado: " + std::string(name));
}

Param& Params::add(std::string_view name) {
  if (Param* p = find(name)) return *p;
  // Growing the vector can move its elements, so references and pointers from earlier find or add
  // calls may no longer be valid.
  list_.emplace_back(std::string(name));
  return list_.back();
}

const Value& Params::valueFor(std::string_view name) const {
  const Param* p = find(name);
  // An absent name and an unassigned one fail alike, so a placeholder never silently binds NULL.
  if (p == nullptr || !p->assigned())
    throw DbError("No se dio valor al parámetro :" + std::string(name) + " de la instrucción.",
                  "No value given for parameter :" + std::string(name) + ".");
  return p->value();
}

void Params::reshape(const std::vector<std::string>& names) {
  std::vector<Param> next;
  next.reserve(names.size());
  for (const auto& n : names) {
    Param p(n);
    // find still searches the old list here, since list_ is replaced only after the loop;
    // unassigned names stay unassigned.
    if (const Param* old = find(n); old && old->assigned()) p.setValue(old->value());
    next.push_back(std::move(p));
  }
  list_ = std::move(next);
}

}  // namespace orva::db
