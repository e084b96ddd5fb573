// How the report engine reads rows: a small interface that the application
// implements over its own data access, so that the engine knows no database.
//
// The engine asks a DataProvider for one DataSource per dataset of the
// template, opens it with the dataset's parameter values, and reads it
// forward, one row at a time, keeping only the current row: rows are never
// all held by the engine. A detail dataset is opened again for every row of
// its master, with the link parameter set to the master row's link field.
// Sources are used by the thread that prepares the report and closed (or
// destroyed) when it ends, also after an error. Failures raise ReportError
// (or any std::exception, which ends the preparation).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/report/Template.h"
#include "platform/report/Value.h"

namespace orva::report {

class DataSource {
 public:
  virtual ~DataSource() = default;
  // Runs the dataset with these parameter values (names as in the template)
  // and stands before the first row. Opening again starts over.
  virtual void open(const std::vector<ParameterDef>& parameters) = 0;
  // Field names in column order; valid after open.
  virtual const std::vector<std::string>& fieldNames() const = 0;
  // Moves to the next row; false when there is none.
  virtual bool next() = 0;
  // A field of the current row.
  virtual Value value(std::size_t field) const = 0;
  // Frees the rows; the engine closes every source it opened.
  virtual void close() = 0;
};

class DataProvider {
 public:
  virtual ~DataProvider() = default;
  // A source for that dataset (its name, statement and parameters as the
  // template and the application set them). ReportError when there is none.
  virtual std::unique_ptr<DataSource> dataSource(const DatasetDef& dataset) = 0;
};

}  // namespace orva::report
