/*
 * Adapts a session query to the grid's row-source interface: counting rows, checking fields,
 * reading a window of rows as display text, and sorting in memory. While the query is null or
 * closed, each method yields zero, false, an empty list or no action.
 */
#include "views/QueryRowSource.h"

#include "platform/export/GridExport.h"

namespace orva::views {

long long QueryRowSource::rowCount() {
  return query_ && query_->active() ? query_->recordCount() : 0;
}

bool QueryRowSource::hasField(const std::string& field) {
  return query_ && query_->active() && query_->findField(field) != nullptr;
}

std::vector<std::vector<std::string>> QueryRowSource::rowTexts(long long start, int count,
                                                               const std::vector<ui::RowField>& fields) {
  std::vector<std::vector<std::string>> rows;
  if (!query_ || !query_->active() || start < 0 || count <= 0 || start >= query_->recordCount()) return rows;
  // setRecNo is one-based, so start 0 selects the first record; a start at or past recordCount was
  // rejected above.
  query_->setRecNo(start + 1);
  std::vector<db::Field*> found;
  std::vector<exports::DisplayFormat> formats;
  for (const auto& f : fields) {
    // A field the query lacks is stored as nullptr, and its cells come out as empty strings.
    found.push_back(query_->findField(f.field));
    formats.push_back(exports::displayFormatFromText(f.displayFormat));
  }
  // Stops early at eof, so a window of 50 starting at 90 of 100 rows yields 10 rows.
  for (int n = 0; n < count && !query_->eof(); ++n, query_->next()) {
    std::vector<std::string> row;
    row.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i)
      row.push_back(found[i] ? exports::displayText(found[i]->value(), formats[i]) : std::string());
    rows.push_back(std::move(row));
  }
  return rows;
}

void QueryRowSource::sortBy(const std::string& field, bool ascending) {
  if (!query_ || !query_->active()) return;
  query_->setIndexFieldNames(ascending ? field : field + ":D");
}

}  // namespace orva::views
