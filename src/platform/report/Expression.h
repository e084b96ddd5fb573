// Expressions of report templates: a small language of our own.
//
//   literals      12  3.5  'texto'  "texto"  true  false  null
//   names         Command.Pid_NoParte (field of a dataset, else one of its
//                 parameters), Page, TotalPages, Date, Time, Line, or a value
//                 the application supplies (session values); a bare field
//                 name looks in the band's datasets
//   operators     - (unary)  * /  + -  &  = <> < <= > >=  not  and  or
//                 (+ joins when either side is text; & always joins as text)
//   calls         IIf(cond, a, b)  Sum(x)  Count()  Min(x)  Max(x)  Avg(x)
//                 and the functions of the engine's function table
//
// Names and function names are compared without regard to case. Parsing
// raises ExpressionError with the position; evaluating raises ReportError.
// A parsed expression is immutable and may be shared.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/Value.h"

namespace orva::report {

enum class AggregateKind { Sum, Count, Min, Max, Avg };

struct ExprNode;

// What an expression reads while it is evaluated; the engine implements it.
class EvalContext {
 public:
  virtual ~EvalContext() = default;
  // dataset is upper case, or empty for a bare name; name is upper case.
  virtual Value name(const std::string& dataset, const std::string& name) = 0;
  // A function other than IIf and the aggregates; std::nullopt is "no value".
  virtual std::optional<Value> call(const std::string& upperName, const std::vector<Value>& args) = 0;
  // The current result of the aggregate with that slot.
  virtual Value aggregate(int slot) = 0;
};

class Expression {
 public:
  struct Aggregate {
    AggregateKind kind;
    int slot;
    std::shared_ptr<const ExprNode> argument;  // null for Count()
  };

  Expression() = default;
  // Parses text; firstSlot numbers the aggregates found (slot, slot+1, ...).
  static Expression parse(std::string_view text, int firstSlot = 0);

  Value evaluate(EvalContext& context) const;
  // The argument of an aggregate, evaluated on the current row.
  static Value evaluateArgument(const Aggregate& aggregate, EvalContext& context);

  const std::vector<Aggregate>& aggregates() const { return aggregates_; }
  bool usesTotalPages() const { return usesTotalPages_; }
  bool empty() const { return !root_; }

 private:
  std::shared_ptr<const ExprNode> root_;
  std::vector<Aggregate> aggregates_;
  bool usesTotalPages_ = false;
};

// A text with embedded expressions: "Página [Page] de [TotalPages]". "[["
// writes a "[" of its own.
class TextTemplate {
 public:
  struct Part {
    std::string literal;
    std::optional<Expression> expression;
  };
  static TextTemplate parse(std::string_view text, int firstSlot = 0);
  const std::vector<Part>& parts() const { return parts_; }
  std::vector<Expression::Aggregate> aggregates() const;
  bool usesTotalPages() const;

 private:
  std::vector<Part> parts_;
};

}  // namespace orva::report
