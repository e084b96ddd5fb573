/*
 * Grid state reaches the browser as control properties: the columns, the total, and a version that
 * refresh() raises so the browser fetches rows again through rows(). Browser events update the
 * filter map or route a sort to OnColumnSort, or else to the row source followed by refresh().
 */
#include "platform/ui/Grid.h"

#include <nlohmann/json.hpp>

namespace orva::ui {

Grid::Grid(Control* parent, std::string name) : Control(parent, "grid", std::move(name)) {
  setProp("columns", Json::array());
  setProp("total", 0);
  setProp("version", 0);
  setProp("paging", false);
  setProp("pageSize", 1000);
  setProp("sortable", true);
}

void Grid::setColumns(std::vector<GridColumn> columns) {
  columns_ = std::move(columns);
  Json list = Json::array();
  for (const auto& c : columns_) {
    Json col = {{"field", c.field}, {"title", c.title}, {"width", c.width}};
    // A column with an empty filter sends null as its filter, so the browser gets no filter for
    // that column.
    col["filter"] = c.filter.empty() ? Json(nullptr) : Json(c.filter);
    if (!c.align.empty()) col["align"] = c.align;
    if (!c.sortable) col["sortable"] = false;
    list.push_back(std::move(col));
  }
  setProp("columns", std::move(list));
}

GridColumn* Grid::column(const std::string& field) {
  for (auto& c : columns_)
    if (c.field == field) return &c;
  return nullptr;
}

void Grid::setRowSource(RowSource* source) {
  source_ = source;
  refresh();
}

void Grid::refresh() {
  setProp("total", total());
  // The version rises on every call, even when the total is unchanged, so the property always
  // takes a new value.
  setProp("version", ++version_);
}

void Grid::setRowRange(long long first, long long overall) {
  // With a negative overall the range becomes first 0 of -1, whatever first is; first 1000 of
  // 52475 passes through unchanged.
  setProp("rangeFirst", overall < 0 ? 0 : first);
  setProp("rangeOf", overall < 0 ? -1 : overall);
}

void Grid::setPaging(bool paging, int pageSize) {
  setProp("paging", paging);
  setProp("pageSize", pageSize);
}

bool Grid::paging() const {
  return prop("paging") == true;
}

int Grid::pageSize() const {
  const Json& v = prop("pageSize");
  return v.is_number() ? v.get<int>() : 0;
}

std::string Grid::filterValue(const std::string& field) const {
  auto it = filters_.find(field);
  return it == filters_.end() ? std::string() : it->second;
}

void Grid::clearFilterEditors() {
  filters_.clear();
  setProp("filtersCleared", version_ + 1);
}

long long Grid::total() const {
  return source_ ? source_->rowCount() : 0;
}

Json Grid::rows(long long start, int count) {
  Json out = Json::array();
  if (!source_) return out;
  std::vector<RowField> fields;
  fields.reserve(columns_.size());
  // Each column contributes its field and display format, so every row's texts come back in column
  // order.
  for (const auto& c : columns_) fields.push_back({c.field, c.displayFormat});
  for (auto& row : source_->rowTexts(start, count, fields)) out.push_back(Json(std::move(row)));
  return out;
}

void Grid::dispatch(const std::string& event, const Json& params) {
  if (event == "filter") {
    if (params.contains("values") && params["values"].is_object())
      for (const auto& [field, value] : params["values"].items())
        filters_[field] = value.is_string() ? value.get<std::string>() : std::string();
    if (OnColumnFilter) OnColumnFilter();
  } else if (event == "clearfilters") {
    filters_.clear();
    if (OnClearFilters) OnClearFilters();
  } else if (event == "sort") {
    std::string field = params.value("field", "");
    // Any dir other than "desc", including a missing one, sorts ascending.
    const bool ascending = params.value("dir", "asc") != "desc";
    // A sort on a column that is not sortable is not the client's to ask.
    const GridColumn* c = field.empty() ? nullptr : column(field);
    // Unknown or unsortable fields are ignored; when a handler is set, it takes precedence over
    // the source's own sort.
    if (c && c->sortable) {
      if (OnColumnSort) {
        OnColumnSort(field, ascending);
      } else if (source_) {
        source_->sortBy(field, ascending);
        refresh();
      }
    }
  }
  // The base dispatch runs for every event, including the ones handled above.
  Control::dispatch(event, params);
}

}  // namespace orva::ui
