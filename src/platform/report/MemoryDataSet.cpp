/*
 * Serves tables held in memory as report data: open() turns parameters into field filters, next()
 * walks to the next matching row, and value() reads from it.
 */
#include "platform/report/MemoryDataSet.h"

#include "platform/base/Text.h"
#include "platform/report/ReportError.h"

namespace orva::report {

void MemoryDataSet::open(const std::vector<ParameterDef>& parameters) {
  filter_.clear();
  for (const ParameterDef& p : parameters)
    for (std::size_t i = 0; i < table_.fields.size(); ++i)
      if (text::iequals(table_.fields[i], p.name)) filter_.emplace_back(i, p.value);
  row_ = 0;
  started_ = false;
  open_ = true;
  ++timesOpened_;
}

bool MemoryDataSet::next() {
  if (!open_) throw ReportError("El conjunto de datos no está abierto.");
  // The first call after open() tests row 0 itself; later calls step past the current row.
  if (started_) ++row_;
  started_ = true;
  for (; row_ < table_.rows.size(); ++row_) {
    bool match = true;
    for (const auto& [field, value] : filter_) match = match && table_.rows[row_][field] == value;
    if (match) return true;
  }
  return false;
}

Value MemoryDataSet::value(std::size_t field) const {
  // Before the first next(), after the last row or once closed, this yields an empty Value.
  if (!open_ || row_ >= table_.rows.size() || field >= table_.rows[row_].size()) return Value();
  return table_.rows[row_][field];
}

void MemoryProvider::add(const std::string& dataset, MemoryTable table) {
  // The upper-cased key lets dataSource() find the table whatever case the report uses.
  tables_[text::toUpper(dataset)] = std::make_unique<MemoryTable>(std::move(table));
}

std::unique_ptr<DataSource> MemoryProvider::dataSource(const DatasetDef& dataset) {
  auto it = tables_.find(text::toUpper(dataset.name));
  if (it == tables_.end())
    throw ReportError("No hay datos para el conjunto de datos \"" + dataset.name + "\" del reporte.");
  // The cursor refers to the stored table; no rows are copied.
  return std::make_unique<MemoryDataSet>(*it->second);
}

}  // namespace orva::report
