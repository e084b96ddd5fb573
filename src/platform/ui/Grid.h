// A read-only grid over rows that stay on the server.
//
// The grid reads its rows through a RowSource that the screen owns and gives
// it (setRowSource); it shows the source's rows in the source's order. The
// browser fetches windows of rows (rows()); refresh() tells it that the rows
// changed. Header filters, clear-filters and sort clicks come back as events.
// Used by the requests of one session only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/RowSource.h"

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
  // A click on the title sorts by this column (the grid's own "sortable"
  // switches sorting off for every column).
  bool sortable = true;
};

class Grid : public Control {
 public:
  Grid(Control* parent, std::string name);

  void setColumns(std::vector<GridColumn> columns);
  const std::vector<GridColumn>& columns() const { return columns_; }
  GridColumn* column(const std::string& field);

  // The rows the grid shows (not owned); nullptr shows nothing.
  void setRowSource(RowSource* source);
  RowSource* rowSource() const { return source_; }
  // Tells the browser the rows changed (after open, close, filter, sort).
  void refresh();
  // The rows are one page of a larger set: they stand at `first` + 1 (from
  // 1) among `overall` rows, and the footer counts them as that range
  // ("1–1,000 de 52,475 registros") instead of the page's rows alone, so it
  // never contradicts the screen's own total. `overall` < 0 (the default):
  // the rows are the whole set.
  void setRowRange(long long first, long long overall);

  void setPaging(bool paging, int pageSize);
  bool paging() const;
  int pageSize() const;
  void setLoadingText(std::string text) { setProp("loadingText", std::move(text)); }

  // Filter editor values as the browser last sent them (field -> text;
  // dates as "yyyy-mm-dd"); "" for an empty editor.
  std::string filterValue(const std::string& field) const;
  // Empties the filter editors in the browser and here.
  void clearFilterEditors();

  // Rows [start, start + count) of the source as display texts, columns in
  // order. Empty when there is no source or it has no rows.
  Json rows(long long start, int count);
  long long total() const;

  // Emitted when the browser applies the header filters.
  std::function<void()> OnColumnFilter;
  // Emitted when the browser clears the header filters.
  std::function<void()> OnClearFilters;
  // Emitted on a click on a column's header. Without a handler the grid asks
  // its source to sort and refreshes.
  std::function<void(const std::string& field, bool ascending)> OnColumnSort;
  void dispatch(const std::string& event, const Json& params) override;

 private:
  std::vector<GridColumn> columns_;
  RowSource* source_ = nullptr;
  std::map<std::string, std::string> filters_;
  int version_ = 0;
};

}  // namespace orva::ui
