// A read-only grid over a query that stays on the server.
//
// The grid does not own its query (queries belong to the session module); it
// shows the query's loaded rows in the query's current order. The browser
// fetches windows of rows (rows()); refresh() tells it that the rows changed.
// Header filters, clear-filters and sort clicks come back as events. Used by
// the requests of one session only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace orva::db {
class Query;
class Field;
}  // namespace orva::db

namespace orva::ui {

struct GridColumn {
  std::string field;
  std::string title;
  int width = 100;
  // "text", "date" or "" (no filter on this column).
  std::string filter = "text";
  // Display format: "DD/MM/YYYY" for dates, "########0.########" for
  // numbers, "" for the value's plain text.
  std::string displayFormat;
  std::string align;  // "left", "center", "right" or "" (by type)
};

class Grid : public Control {
 public:
  Grid(Control* parent, std::string name);

  void setColumns(std::vector<GridColumn> columns);
  const std::vector<GridColumn>& columns() const { return columns_; }
  GridColumn* column(const std::string& field);

  // The query whose rows the grid shows (not owned); nullptr shows nothing.
  void setQuery(db::Query* query);
  db::Query* query() const { return query_; }
  // Tells the browser the rows changed (after open, close, filter, sort).
  void refresh();

  void setPaging(bool paging, int pageSize);
  bool paging() const;
  int pageSize() const;
  void setLoadingText(std::string text) { setProp("loadingText", std::move(text)); }

  // Filter editor values as the browser last sent them (field -> text;
  // dates as "yyyy-mm-dd"); "" for an empty editor.
  std::string filterValue(const std::string& field) const;
  // Empties the filter editors in the browser and here.
  void clearFilterEditors();

  // Rows [start, start + count) of the query as display texts, columns in
  // order. Empty when the query is closed.
  Json rows(long long start, int count);
  long long total() const;

  // Display text of a field under a display format.
  static std::string displayText(db::Field& field, const std::string& format);

  std::function<void()> OnColumnFilter;
  std::function<void()> OnClearFilters;
  std::function<void(const std::string& field, bool ascending)> OnColumnSort;
  void dispatch(const std::string& event, const Json& params) override;

 private:
  std::vector<GridColumn> columns_;
  db::Query* query_ = nullptr;
  std::map<std::string, std::string> filters_;
  int version_ = 0;
};

}  // namespace orva::ui
