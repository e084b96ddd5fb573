/*
 * Connects the report engine's datasets to database queries. QueryDataProvider creates one
 * QueryDataSource per dataset, all on the same connection; the engine then calls open with the
 * parameter values, next to step through rows and value to read fields, and close or destruction
 * ends the query. toDbValue converts parameters on the way in and toReportValue converts field
 * values on the way out.
 */
#include "reports/QueryDataProvider.h"

#include <cmath>
#include <optional>

#include "platform/base/Text.h"
#include "platform/db/DbError.h"
#include "platform/report/ReportError.h"

namespace orva::reports {

report::Value toReportValue(const db::Value& value) {
  switch (value.kind()) {
    case db::Value::Kind::Null:
      return {};
    case db::Value::Kind::Integer:
      return report::Value(static_cast<long long>(value.integer()));
    case db::Value::Kind::Boolean:
      return report::Value(value.boolean());
    case db::Value::Kind::Double:
      return report::Value(value.real());
    case db::Value::Kind::Decimal: {
      const db::Decimal& exact = value.decimal();
      const double nearest = exact.toDouble();
      // The number is shown in its shortest form: it keeps the digits only
      // when it reads back as the same decimal.
      std::optional<db::Decimal> back = db::Decimal::parse(report::numberToText(nearest));
      if (back && *back == exact) return report::Value(nearest);
      return report::Value(exact.toPlainString());
    }
    case db::Value::Kind::DateTime:
      return report::Value(value.dateTime());
    case db::Value::Kind::Text:
      return report::Value(value.text());
  }
  return {};
}

db::Value toDbValue(const report::Value& value) {
  switch (value.kind()) {
    case report::Value::Kind::Null:
      return {};
    case report::Value::Kind::Number: {
      const double n = value.number();
      // Magnitudes below 9.0e15 are within 2^53, where every whole double is exact, so 3.0 binds
      // as the integer 3 while 3.5 or 1e16 stays a double.
      if (std::nearbyint(n) == n && std::fabs(n) < 9.0e15) return db::Value(static_cast<std::int64_t>(n));
      return db::Value(n);
    }
    case report::Value::Kind::Text:
      return db::Value(value.text());
    case report::Value::Kind::Boolean:
      return db::Value(value.boolean());
    case report::Value::Kind::DateTime:
      return db::Value(value.dateTime());
  }
  return {};
}

QueryDataSource::QueryDataSource(db::Connection& connection, std::string dataset, std::string statement)
    : dataset_(std::move(dataset)), statement_(std::move(statement)), query_(&connection) {}

void QueryDataSource::open(const std::vector<report::ParameterDef>& parameters) {
  // Closing first makes a second open start again from the first row.
  close();
  try {
    query_.setSQL(statement_);
    for (db::Param& param : query_.params()) {
      // Each parameter is cleared before matching, so one with no value of that name keeps nothing
      // from an earlier open; names match without regard to case and the first match wins.
      param.clear();
      for (const report::ParameterDef& def : parameters) {
        if (text::iequals(def.name, param.name())) {
          param.setValue(toDbValue(def.value));
          break;
        }
      }
    }
    query_.open();
    fields_.clear();
    for (const db::Field& field : query_.fields()) fields_.push_back(field.fieldName());
  } catch (const db::DbError& e) {
    // Closed so that active() is false and next() returns false after a failed open.
    query_.close();
    throw report::ReportError("No se pudieron leer los datos de \"" + dataset_ + "\": " + e.what());
  }
}

bool QueryDataSource::next() {
  if (!query_.active()) return false;
  try {
    // open leaves the query on its first row, so the first call only marks the start and later
    // calls advance.
    if (started_)
      query_.next();
    else
      started_ = true;
    return !query_.eof();
  } catch (const db::DbError& e) {
    throw report::ReportError("No se pudieron leer los datos de \"" + dataset_ + "\": " + e.what());
  }
}

report::Value QueryDataSource::value(std::size_t field) const {
  // Out of range, before open or past the end gives NULL instead of an error.
  if (field >= fields_.size() || !query_.active() || query_.eof()) return {};
  return toReportValue(query_.field(static_cast<int>(field)).value());
}

void QueryDataSource::close() {
  query_.close();
  started_ = false;
}

std::unique_ptr<report::DataSource> QueryDataProvider::dataSource(const report::DatasetDef& dataset) {
  if (dataset.statement.empty())
    throw report::ReportError("El conjunto de datos \"" + dataset.name + "\" de la plantilla no tiene enunciado.");
  return std::make_unique<QueryDataSource>(connection_, dataset.name, dataset.statement);
}

}  // namespace orva::reports
