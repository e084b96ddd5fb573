/*
 * Keeps registered report functions in a map keyed by their upper-case name, so adding and looking
 * up fold the given name the same way and match regardless of case.
 */
#include "platform/report/FunctionTable.h"

#include "platform/base/Text.h"

namespace orva::report {

void FunctionTable::add(Entry entry) {
  std::string key = text::toUpper(entry.name);
  // Assigning by key replaces an earlier entry whose name differs only in case, while the stored
  // entry keeps its name as registered.
  byUpperName_[key] = std::move(entry);
}

const FunctionTable::Entry* FunctionTable::find(std::string_view name) const {
  auto it = byUpperName_.find(text::toUpper(name));
  return it == byUpperName_.end() ? nullptr : &it->second;
}

std::vector<const FunctionTable::Entry*> FunctionTable::entries() const {
  std::vector<const Entry*> out;
  for (const auto& [key, entry] : byUpperName_) out.push_back(&entry);
  return out;
}

}  // namespace orva::report
