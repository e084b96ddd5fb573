// Named parameters of a statement: the values bound to its ":Name" places.
//
// A statement may use one name several times; every occurrence receives the
// same value. Names are matched without regard to case. Values are always
// bound through the engine's parameter binding, never written into the text.
// A parameter that was never given a value (not even NULL through clear())
// is not bound as NULL: both engines refuse the statement, as SQL Server
// refuses a variable that was never declared.
// Plain value type, used by one thread at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Value.h"

namespace orva::db {

class Param {
 public:
  explicit Param(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  const Value& value() const { return value_; }
  // True once a value (NULL included) was set.
  bool assigned() const { return assigned_; }
  void setValue(Value v) {
    value_ = std::move(v);
    assigned_ = true;
  }
  // Sets the value to NULL (an assignment: the statement runs with NULL).
  void clear() { setValue(Value()); }

  // Shorthands in the style of the statements that use them.
  Param& operator=(Value v) {
    setValue(std::move(v));
    return *this;
  }
  void setAsString(std::string v) { setValue(Value(std::move(v))); }
  void setAsInteger(std::int64_t v) { setValue(Value(v)); }
  void setAsDateTime(const DateTime& v) { setValue(Value(v)); }

 private:
  std::string name_;
  Value value_;
  bool assigned_ = false;
};

class Params {
 public:
  Params() = default;
  // Params{{"Key", "abc"}, {"Id", 12}}
  Params(std::initializer_list<std::pair<std::string, Value>> list) {
    for (const auto& [n, v] : list) add(n) = v;
  }

  // The parameter of that name (case-insensitive); nullptr when absent.
  Param* find(std::string_view name);
  const Param* find(std::string_view name) const;
  // The parameter of that name; throws DbError "Parámetro no encontrado: X".
  Param& byName(std::string_view name);
  // Adds a parameter (or returns the existing one of that name).
  Param& add(std::string_view name);
  // The value to bind for the placeholder `name`. Throws DbError naming the
  // placeholder when no parameter of that name was given a value.
  const Value& valueFor(std::string_view name) const;

  std::size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  Param& operator[](std::size_t i) { return list_[i]; }
  const Param& operator[](std::size_t i) const { return list_[i]; }
  auto begin() { return list_.begin(); }
  auto end() { return list_.end(); }
  auto begin() const { return list_.begin(); }
  auto end() const { return list_.end(); }

  // Keeps exactly `names` in that order, carrying over the values of names
  // already present (Query::setSQL uses it).
  void reshape(const std::vector<std::string>& names);

 private:
  std::vector<Param> list_;
};

}  // namespace orva::db
