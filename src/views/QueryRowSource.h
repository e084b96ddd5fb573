// A grid's rows read from a query held by the session module: the rows the
// query has loaded, in its current order (in-memory index included), shown
// with the display rule the grid exports also use (exports::displayText).
//
// The adapter does not own its query. Reading a window moves the query's
// current row. Used by the requests of one session only, like the query.
#pragma once

#include "platform/db/Query.h"
#include "platform/ui/RowSource.h"

namespace orva::views {

class QueryRowSource : public ui::RowSource {
 public:
  // `query` may be nullptr (a grid with nothing to show).
  explicit QueryRowSource(db::Query* query = nullptr) : query_(query) {}

  void setQuery(db::Query* query) { query_ = query; }
  db::Query* query() const { return query_; }

  long long rowCount() override;
  bool hasField(const std::string& field) override;
  std::vector<std::vector<std::string>> rowTexts(long long start, int count,
                                                 const std::vector<ui::RowField>& fields) override;
  // Orders the loaded rows in memory (the query's index); nothing while the
  // query is closed.
  void sortBy(const std::string& field, bool ascending) override;

 private:
  db::Query* query_;
};

}  // namespace orva::views
