#include "platform/report/FunctionTable.h"

namespace orva::report {

namespace {
std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}
}  // namespace

void FunctionTable::add(Entry entry) {
  std::string key = upperAscii(entry.name);
  byUpperName_[key] = std::move(entry);
}

const FunctionTable::Entry* FunctionTable::find(std::string_view name) const {
  auto it = byUpperName_.find(upperAscii(name));
  return it == byUpperName_.end() ? nullptr : &it->second;
}

std::vector<const FunctionTable::Entry*> FunctionTable::entries() const {
  std::vector<const Entry*> out;
  for (const auto& [key, entry] : byUpperName_) out.push_back(&entry);
  return out;
}

}  // namespace orva::report
