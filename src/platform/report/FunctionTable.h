// The functions that report expressions may call besides the built-in ones.
//
// The application registers its own functions here (name, the declaration text
// and description shown to template writers, a category, and the code). The
// engine looks a name up without regard to case when an expression calls it; a
// name that is not registered gives no value (NULL) instead of an error, so a
// template that calls a function of another installation still prints.
//
// A function receives its arguments already evaluated, in the order written,
// and the context of the report being prepared. It returns std::nullopt for
// "no value" and throws ReportError to end the preparation. A table is filled
// once and then only read; it may be shared by reports on several threads
// when its functions are safe to call concurrently.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/Value.h"

namespace orva::report {

// What a function may know of the report that calls it.
struct FunctionContext {
  std::string reportName;  // the name under which the template was loaded
};

using ReportFunction = std::function<std::optional<Value>(const std::vector<Value>& args, const FunctionContext&)>;

class FunctionTable {
 public:
  struct Entry {
    std::string name;         // as registered ("CantidadALetra")
    std::string declaration;  // "function Left(S: String; QtyChr: Integer): String"
    std::string description;
    std::string category;
    ReportFunction call;
  };

  // Adds a function, replacing one of the same name (any case).
  void add(Entry entry);
  // The function of that name (any case), or nullptr.
  const Entry* find(std::string_view name) const;
  // Every entry, ordered by upper-case name.
  std::vector<const Entry*> entries() const;

 private:
  std::map<std::string, Entry> byUpperName_;
};

}  // namespace orva::report
