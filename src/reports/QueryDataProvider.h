// The report engine's data sources over the application's own queries: each
// dataset of a template runs as a db::Query on a connection (the session's
// report connection), with the dataset's parameter values bound by name.
//
// Values reach the engine as its own kinds: integers and doubles as numbers,
// bit as boolean, date-times as date-times, text as text. An exact decimal
// becomes a number when that number shows the same digits (every amount of up
// to 15 significant digits); a longer one is handed over as the text of its
// exact digits, which expressions still read as a number, so a wide decimal is
// never shown with the rounding of a double.
//
// A source belongs to the thread that prepares the report, like the
// connection. Database errors become ReportError with the dataset's name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/report/DataSource.h"

namespace orva::reports {

// The engine's value for a database value (see above).
report::Value toReportValue(const db::Value& value);
// The database value bound for an engine value: whole numbers as integers.
db::Value toDbValue(const report::Value& value);

class QueryDataSource : public report::DataSource {
 public:
  QueryDataSource(db::Connection& connection, std::string dataset, std::string statement);
  ~QueryDataSource() override { close(); }

  void open(const std::vector<report::ParameterDef>& parameters) override;
  const std::vector<std::string>& fieldNames() const override { return fields_; }
  bool next() override;
  report::Value value(std::size_t field) const override;
  void close() override;

  bool active() const { return query_.active(); }

 private:
  std::string dataset_;
  std::string statement_;
  mutable db::Query query_;
  std::vector<std::string> fields_;
  bool started_ = false;
};

// Hands out a QueryDataSource for every dataset that has a statement.
class QueryDataProvider : public report::DataProvider {
 public:
  explicit QueryDataProvider(db::Connection& connection) : connection_(connection) {}
  std::unique_ptr<report::DataSource> dataSource(const report::DatasetDef& dataset) override;

 private:
  db::Connection& connection_;
};

}  // namespace orva::reports
