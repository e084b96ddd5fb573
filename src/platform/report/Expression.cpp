/*
 * Parses report expressions into immutable trees and evaluates them. A recursive-descent Parser
 * reads, from loosest to tightest binding, OR, AND, NOT, one comparison, + - &, * /, unary minus,
 * and primaries. It bounds nesting and tree height so that stored templates cannot overflow the
 * stack. Each aggregate call gets a slot number counted up from firstSlot and is listed with its
 * argument. eval walks a tree, asking the EvalContext for names, aggregate results and function
 * calls. TextTemplate splits text into literal runs and bracketed expressions, giving them
 * consecutive aggregate slots.
 */
#include "platform/report/Expression.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/base/Text.h"
#include "platform/report/ReportError.h"

namespace orva::report {

// One tree node whose meaningful fields depend on type. Nodes are shared const, so an aggregate's
// argument subtree is referenced both by the tree and by the aggregates list.
struct ExprNode {
  enum class Type { Literal, Name, Unary, Binary, Call, IIf, Aggregate };
  Type type = Type::Literal;
  Value literal;
  std::string dataset, name;  // Name: upper case; Call: upper-case function name
  std::string op;             // Unary / Binary: "-", "NOT", "+", "&", "=", "AND", ...
  std::vector<std::shared_ptr<const ExprNode>> args;
  // Set only on Aggregate nodes; eval reads the aggregate's result by this slot.
  int slot = -1;
  int height = 1;  // levels of the tree below and including this node
};

namespace {

using NodePtr = std::shared_ptr<const ExprNode>;

bool identStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool identChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Expects the name already upper-cased, as parsePrimary passes it.
std::optional<AggregateKind> aggregateKind(const std::string& upperName) {
  if (upperName == "SUM") return AggregateKind::Sum;
  if (upperName == "COUNT") return AggregateKind::Count;
  if (upperName == "MIN") return AggregateKind::Min;
  if (upperName == "MAX") return AggregateKind::Max;
  if (upperName == "AVG") return AggregateKind::Avg;
  return std::nullopt;
}

class Parser {
 public:
  Parser(std::string_view text, int firstSlot) : text_(text), nextSlot_(firstSlot) {}

  NodePtr parseAll() {
    NodePtr n = parseOr();
    skipBlanks();
    if (pos_ < text_.size()) fail("sobra texto después de la expresión");
    return n;
  }

  // In the order the calls were met; slots are consecutive from firstSlot.
  std::vector<Expression::Aggregate> aggregates;
  bool usesTotalPages = false;

 private:
  // The position is 1-based and counts within text_ only.
  [[noreturn]] void fail(const std::string& why) {
    throw ExpressionError("Error en la expresión \"" + std::string(text_) + "\" (posición " + std::to_string(pos_ + 1) +
                          "): " + why + ".");
  }

  void skipBlanks() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  // Matches exactly and case-sensitively, after skipping blanks.
  bool accept(std::string_view symbol) {
    skipBlanks();
    if (text_.substr(pos_, symbol.size()) == symbol) {
      pos_ += symbol.size();
      return true;
    }
    return false;
  }

  // A keyword operator (AND, OR, NOT) followed by a non-identifier character.
  bool acceptWord(std::string_view word) {
    skipBlanks();
    if (pos_ + word.size() > text_.size()) return false;
    if (text::toUpper(text_.substr(pos_, word.size())) != word) return false;
    // The following character must end the word, so "ORDER" is not read as OR followed by "DER".
    if (pos_ + word.size() < text_.size() && identChar(text_[pos_ + word.size()])) return false;
    pos_ += word.size();
    return true;
  }

  NodePtr binary(std::string op, NodePtr a, NodePtr b) {
    // A long chain (1 + 1 + ... + 1) nests to the left: its height is bounded
    // like parentheses, so that evaluating it cannot exhaust the stack.
    if (std::max(a->height, b->height) + 1 > kMaxDepth) fail("la expresión es demasiado larga");
    auto n = std::make_shared<ExprNode>();
    n->height = std::max(a->height, b->height) + 1;
    n->type = ExprNode::Type::Binary;
    n->op = std::move(op);
    n->args = {std::move(a), std::move(b)};
    return n;
  }

  // Not height-checked here: chains of "-" or NOT recurse through parseUnary and parseNot, whose
  // DepthGuard bounds them.
  static NodePtr unary(std::string op, NodePtr a) {
    auto n = std::make_shared<ExprNode>();
    n->height = a->height + 1;
    n->type = ExprNode::Type::Unary;
    n->op = std::move(op);
    n->args = {std::move(a)};
    return n;
  }

  // Stored templates are data: a runaway nesting must be an error, not a
  // stack overflow. Every recursive rule holds one of these.
  struct DepthGuard {
    explicit DepthGuard(Parser& p) : parser(p) {
      if (++parser.depth_ > kMaxDepth) parser.fail("la expresión está anidada demasiado");
    }
    // Also runs during unwinding from fail, keeping depth_ balanced.
    ~DepthGuard() { --parser.depth_; }
    Parser& parser;
  };

  // parseAnd has no guard of its own; it is only entered from parseOr, which has one.
  NodePtr parseOr() {
    DepthGuard guard(*this);
    NodePtr left = parseAnd();
    while (acceptWord("OR")) left = binary("OR", left, parseAnd());
    return left;
  }
  NodePtr parseAnd() {
    NodePtr left = parseNot();
    while (acceptWord("AND")) left = binary("AND", left, parseNot());
    return left;
  }
  NodePtr parseNot() {
    DepthGuard guard(*this);
    if (acceptWord("NOT")) return unary(std::string("NOT"), parseNot());
    return parseComparison();
  }
  NodePtr parseComparison() {
    NodePtr left = parseAdditive();
    // Two-character operators come first so "<=" is not read as "<" then "=". Only one comparison
    // is taken, so in "a = b = c" the rest "= c" is left over and parseAll fails.
    for (const char* op : {"<>", "<=", ">=", "=", "<", ">"}) {
      if (accept(op)) return binary(op, left, parseAdditive());
    }
    return left;
  }
  // Left-associative; "&" shares the level of + and -, so "a & b + c" is "(a & b) + c".
  NodePtr parseAdditive() {
    NodePtr left = parseMultiplicative();
    for (;;) {
      if (accept("+"))
        left = binary("+", left, parseMultiplicative());
      else if (accept("-"))
        left = binary("-", left, parseMultiplicative());
      else if (accept("&"))
        left = binary("&", left, parseMultiplicative());
      else
        return left;
    }
  }
  NodePtr parseMultiplicative() {
    NodePtr left = parseUnary();
    for (;;) {
      if (accept("*"))
        left = binary("*", left, parseUnary());
      else if (accept("/"))
        left = binary("/", left, parseUnary());
      else
        return left;
    }
  }
  // Unary minus binds tighter than * and /: "-a*b" is "(-a)*b".
  NodePtr parseUnary() {
    DepthGuard guard(*this);
    if (accept("-")) return unary(std::string(1, '-'), parseUnary());
    return parsePrimary();
  }

  NodePtr parsePrimary() {
    skipBlanks();
    if (pos_ >= text_.size()) fail("falta un valor");
    char c = text_[pos_];
    auto n = std::make_shared<ExprNode>();
    if (c == '(') {
      ++pos_;
      NodePtr inner = parseOr();
      if (!accept(")")) fail("falta \")\"");
      return inner;
    }
    if (c == '\'' || c == '"') {
      const char quote = c;
      std::string s;
      ++pos_;
      for (;;) {
        if (pos_ >= text_.size()) fail("texto sin cerrar");
        if (text_[pos_] == quote) {
          // A doubled quote stands for one quote: 'it''s' gives it's.
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == quote) {
            s += quote;
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        s += text_[pos_++];
      }
      n->literal = Value(std::move(s));
      return n;
    }
    // Digits and points are gathered first, then strtod must consume all of them: "1.2.3" and "."
    // fail.
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      std::size_t start = pos_;
      while (pos_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.'))
        ++pos_;
      std::string number(text_.substr(start, pos_ - start));
      char* end = nullptr;
      double d = std::strtod(number.c_str(), &end);
      if (*end != '\0') fail("número mal escrito");
      n->literal = Value(d);
      return n;
    }
    if (!identStart(c)) fail(std::string("carácter inesperado '") + c + "'");
    std::size_t start = pos_;
    while (pos_ < text_.size() && identChar(text_[pos_])) ++pos_;
    std::string first = text::toUpper(text_.substr(start, pos_ - start));
    if (first == "TRUE" || first == "FALSE") {
      n->literal = Value(first == "TRUE");
      return n;
    }
    // NULL is a Literal node holding a default Value.
    if (first == "NULL") return n;
    // The point must follow the first name directly; dataset and field are both upper-cased.
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      std::size_t s2 = pos_;
      while (pos_ < text_.size() && identChar(text_[pos_])) ++pos_;
      if (s2 == pos_) fail("falta el nombre del campo después de \".\"");
      n->type = ExprNode::Type::Name;
      n->dataset = first;
      n->name = text::toUpper(text_.substr(s2, pos_ - s2));
      return n;
    }
    // accept skips blanks, so "SUM (x)" is a call too.
    if (accept("(")) {
      std::vector<NodePtr> args;
      if (!accept(")")) {
        // The flag is saved and restored around the arguments, and stays set inside any call
        // within an aggregate's arguments, so "SUM(ABS(SUM(x)))" fails.
        const bool outerAggregate = inAggregate_;
        auto kind = aggregateKind(first);
        if (kind) {
          if (inAggregate_) fail("no se puede poner un agregado dentro de otro");
          inAggregate_ = true;
        }
        do args.push_back(parseOr());
        while (accept(","));
        inAggregate_ = outerAggregate;
        if (!accept(")")) fail("falta \")\" o \",\"");
      }
      // "COUNT()" is allowed with a null argument; "SUM()" fails because SUM needs exactly one.
      if (auto kind = aggregateKind(first)) {
        if (*kind != AggregateKind::Count && args.size() != 1) fail(first + " necesita un argumento");
        if (args.size() > 1) fail("COUNT lleva a lo más un argumento");
        n->type = ExprNode::Type::Aggregate;
        n->name = first;
        n->slot = nextSlot_++;
        n->args = args;
        aggregates.push_back({*kind, n->slot, args.empty() ? nullptr : args[0]});
        return n;
      }
      // Any other name followed by parentheses becomes a Call; whether it exists is decided at
      // evaluation by the context.
      if (first == "IIF") {
        if (args.size() != 3) fail("IIf necesita tres argumentos");
        n->type = ExprNode::Type::IIf;
      } else {
        n->type = ExprNode::Type::Call;
      }
      n->name = first;
      for (const NodePtr& a : args) n->height = std::max(n->height, a->height + 1);
      if (n->height > kMaxDepth) fail("la expresión está anidada demasiado");
      n->args = std::move(args);
      return n;
    }
    // A bare name. TOTALPAGES marks the expression as needing the page count.
    n->type = ExprNode::Type::Name;
    n->name = first;
    if (first == "TOTALPAGES") usesTotalPages = true;
    return n;
  }

  static constexpr int kMaxDepth = 100;
  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  int nextSlot_;
  bool inAggregate_ = false;
};

// Null and Boolean count as numeric, so "TRUE = 1" compares numbers.
bool bothNumeric(const Value& a, const Value& b) {
  auto numeric = [](const Value& v) {
    return v.kind() == Value::Kind::Number || v.kind() == Value::Kind::Null || v.kind() == Value::Kind::Boolean;
  };
  return numeric(a) && numeric(b);
}

// Two dates compare as dates. Numeric pairs compare as numbers, unless both are Null, which falls
// through to text. Everything else compares as text.
int compare(const Value& a, const Value& b) {
  if (a.kind() == Value::Kind::DateTime && b.kind() == Value::Kind::DateTime) {
    auto c = a.dateTime() <=> b.dateTime();
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (bothNumeric(a, b) && !(a.isNull() && b.isNull())) {
    double x = a.toNumber(), y = b.toNumber();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  std::string x = a.toText(), y = b.toText();
  return x < y ? -1 : (x > y ? 1 : 0);
}

Value eval(const ExprNode& n, EvalContext& ctx) {
  switch (n.type) {
    case ExprNode::Type::Literal:
      return n.literal;
    case ExprNode::Type::Name:
      return ctx.name(n.dataset, n.name);
    case ExprNode::Type::Aggregate:
      return ctx.aggregate(n.slot);
    case ExprNode::Type::IIf:
      // Only the chosen branch is evaluated.
      return eval(*n.args[0], ctx).toBoolean() ? eval(*n.args[1], ctx) : eval(*n.args[2], ctx);
    case ExprNode::Type::Call: {
      std::vector<Value> args;
      args.reserve(n.args.size());
      for (const auto& a : n.args) args.push_back(eval(*a, ctx));
      // Arguments are evaluated left to right first; an empty result from the context becomes a
      // default Value.
      return ctx.call(n.name, args).value_or(Value());
    }
    case ExprNode::Type::Unary: {
      Value v = eval(*n.args[0], ctx);
      if (n.op == "NOT") return Value(!v.toBoolean());
      // Negating Null keeps it Null.
      if (v.isNull()) return v;
      return Value(-v.toNumber());
    }
    case ExprNode::Type::Binary:
      break;
  }
  const std::string& op = n.op;
  // The right side is evaluated only when the left does not decide the result.
  if (op == "AND") return Value(eval(*n.args[0], ctx).toBoolean() && eval(*n.args[1], ctx).toBoolean());
  if (op == "OR") return Value(eval(*n.args[0], ctx).toBoolean() || eval(*n.args[1], ctx).toBoolean());
  Value a = eval(*n.args[0], ctx);
  Value b = eval(*n.args[1], ctx);
  if (op == "&") return Value(a.toText() + b.toText());
  if (op == "+") {
    // A Text operand turns "+" into concatenation.
    if (a.kind() == Value::Kind::Text || b.kind() == Value::Kind::Text) return Value(a.toText() + b.toText());
    if (a.isNull() && b.isNull()) return Value();
    return Value(a.toNumber() + b.toNumber());
  }
  if (op == "-" || op == "*" || op == "/") {
    if (a.isNull() && b.isNull()) return Value();
    double x = a.toNumber(), y = b.toNumber();
    if (op == "-") return Value(x - y);
    if (op == "*") return Value(x * y);
    // Dividing by zero throws ReportError rather than yielding infinity.
    if (y == 0) throw ReportError("División entre cero.");
    return Value(x / y);
  }
  // Only the comparison operators remain here; the final return is ">=".
  int c = compare(a, b);
  if (op == "=") return Value(c == 0);
  if (op == "<>") return Value(c != 0);
  if (op == "<") return Value(c < 0);
  if (op == "<=") return Value(c <= 0);
  if (op == ">") return Value(c > 0);
  return Value(c >= 0);
}

}  // namespace

// Throws ExpressionError on any syntax error, with the position in text.
Expression Expression::parse(std::string_view text, int firstSlot) {
  Parser parser(text, firstSlot);
  Expression e;
  e.root_ = parser.parseAll();
  e.aggregates_ = std::move(parser.aggregates);
  e.usesTotalPages_ = parser.usesTotalPages;
  return e;
}

Value Expression::evaluate(EvalContext& context) const {
  // A default-constructed Expression has no root and evaluates to a default Value.
  return root_ ? eval(*root_, context) : Value();
}

// Evaluates only the aggregate's argument, in the given context. COUNT() has none and yields a
// default Value.
Value Expression::evaluateArgument(const Aggregate& aggregate, EvalContext& context) {
  return aggregate.argument ? eval(*aggregate.argument, context) : Value();
}

// "[[" is a literal "["; a "]" outside an expression is copied as text. For "Total: [SUM(x)] of
// [COUNT()]" with firstSlot 0, SUM gets slot 0 and COUNT slot 1.
TextTemplate TextTemplate::parse(std::string_view text, int firstSlot) {
  TextTemplate t;
  std::string literal;
  int slot = firstSlot;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '[') {
      literal += c;
      ++i;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '[') {
      literal += '[';
      i += 2;
      continue;
    }
    // The expression ends at the first "]" outside quoted text.
    std::size_t j = i + 1;
    char quote = 0;
    // The quote state toggles on the same character, so a doubled quote leaves it unchanged and a
    // "]" inside quotes does not end the expression.
    for (; j < text.size(); ++j) {
      if (quote) {
        if (text[j] == quote) quote = 0;
      } else if (text[j] == '\'' || text[j] == '"') {
        quote = text[j];
      } else if (text[j] == ']') {
        break;
      }
    }
    // Also reached when a quote inside the brackets is never closed.
    if (j >= text.size())
      throw ExpressionError("Falta \"]\" en el texto \"" + std::string(text) +
                            "\" (la expresión empieza en la posición " + std::to_string(i + 1) + ").");
    if (!literal.empty()) t.parts_.push_back({std::move(literal), std::nullopt});
    literal.clear();
    // Parse errors give positions within the bracketed text, not within the whole template.
    Expression e = Expression::parse(text.substr(i + 1, j - i - 1), slot);
    // Advancing by this expression's aggregate count keeps slots unique across all parts.
    slot += static_cast<int>(e.aggregates().size());
    t.parts_.push_back({"", std::move(e)});
    i = j + 1;
  }
  if (!literal.empty()) t.parts_.push_back({std::move(literal), std::nullopt});
  return t;
}

// Collected in part order, matching the slot order given by parse.
std::vector<Expression::Aggregate> TextTemplate::aggregates() const {
  std::vector<Expression::Aggregate> out;
  for (const Part& p : parts_)
    if (p.expression)
      for (const auto& a : p.expression->aggregates()) out.push_back(a);
  return out;
}

bool TextTemplate::usesTotalPages() const {
  for (const Part& p : parts_)
    if (p.expression && p.expression->usesTotalPages()) return true;
  return false;
}

}  // namespace orva::report
