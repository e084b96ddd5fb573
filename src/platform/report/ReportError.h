// Errors of the report engine. Messages are Spanish: they reach the user.
//
// TemplateError: a template that cannot be read (damaged XML, an unknown band
// or object, an expression that does not parse); raised while loading, before
// any data is read. ExpressionError: an expression or text template that
// does not parse, with its position in the expression; the template reader
// adds where in the template it stands. ReportError: a failure while
// preparing or exporting (a conversion that fails, a data source that fails,
// a file that cannot be written).
#pragma once

#include <stdexcept>
#include <string>

namespace orva::report {

class ReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TemplateError : public ReportError {
 public:
  using ReportError::ReportError;
};

class ExpressionError : public TemplateError {
 public:
  using TemplateError::TemplateError;
};

}  // namespace orva::report
