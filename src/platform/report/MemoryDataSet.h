// Rows held in memory, given to the report engine by dataset name: for tests,
// samples and small lists that the application already holds.
//
// A MemoryDataSet is a table of typed values. When opened with parameters, it
// yields only the rows whose field of the same name (any case) equals the
// parameter's value: that is how a detail table follows its master's link.
// Parameters without a field of that name are ignored. MemoryProvider hands
// out independent cursors over the tables it holds; tables must outlive the
// cursors. Not safe for concurrent use.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/DataSource.h"

namespace orva::report {

struct MemoryTable {
  std::vector<std::string> fields;
  std::vector<std::vector<Value>> rows;
};

class MemoryDataSet : public DataSource {
 public:
  explicit MemoryDataSet(const MemoryTable& table) : table_(table) {}
  void open(const std::vector<ParameterDef>& parameters) override;
  const std::vector<std::string>& fieldNames() const override { return table_.fields; }
  bool next() override;
  Value value(std::size_t field) const override;
  void close() override { open_ = false; }

  int timesOpened() const { return timesOpened_; }

 private:
  const MemoryTable& table_;
  std::vector<std::pair<std::size_t, Value>> filter_;
  std::size_t row_ = 0;
  bool started_ = false, open_ = false;
  int timesOpened_ = 0;
};

class MemoryProvider : public DataProvider {
 public:
  // Adds or replaces the table of a dataset name (any case).
  void add(const std::string& dataset, MemoryTable table);
  std::unique_ptr<DataSource> dataSource(const DatasetDef& dataset) override;

 private:
  std::map<std::string, std::unique_ptr<MemoryTable>> tables_;
};

}  // namespace orva::report
