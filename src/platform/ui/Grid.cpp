#include "platform/ui/Grid.h"

#include <cmath>
#include <cstdio>

#include "platform/db/Query.h"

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
    col["filter"] = c.filter.empty() ? Json(nullptr) : Json(c.filter);
    if (!c.align.empty()) col["align"] = c.align;
    list.push_back(std::move(col));
  }
  setProp("columns", std::move(list));
}

GridColumn* Grid::column(const std::string& field) {
  for (auto& c : columns_)
    if (c.field == field) return &c;
  return nullptr;
}

void Grid::setQuery(db::Query* query) {
  query_ = query;
  refresh();
}

void Grid::refresh() {
  setProp("total", total());
  setProp("version", ++version_);
}

void Grid::setPaging(bool paging, int pageSize) {
  setProp("paging", paging);
  setProp("pageSize", pageSize);
}

bool Grid::paging() const { return prop("paging") == true; }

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
  if (!query_ || !query_->active()) return 0;
  return query_->recordCount();
}

std::string Grid::displayText(db::Field& field, const std::string& format) {
  if (field.isNull()) return {};
  switch (field.dataType()) {
    case db::FieldType::Date:
    case db::FieldType::DateTime: {
      db::DateTime d = field.asDateTime();
      char buf[32];
      if (format == "DD/MM/YYYY" || field.dataType() == db::FieldType::Date ||
          (d.hour == 0 && d.minute == 0 && d.second == 0 && format.empty()))
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.day, d.month, d.year);
      else
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", d.day, d.month, d.year, d.hour, d.minute,
                      d.second);
      return buf;
    }
    case db::FieldType::Decimal:
    case db::FieldType::Currency:
      // Exact digits, no trailing zeros: never through a double.
      return field.asDecimal().toPlainString();
    case db::FieldType::Double: {
      double v = field.asDouble();
      if (!std::isfinite(v)) return field.asString();
      auto d = db::Decimal::fromDouble(v, 8);
      return d ? d->toPlainString() : field.asString();
    }
    default:
      return field.asString();
  }
}

Json Grid::rows(long long start, int count) {
  Json out = Json::array();
  if (!query_ || !query_->active() || start < 0 || count <= 0) return out;
  long long total = query_->recordCount();
  if (start >= total) return out;
  query_->setRecNo(start + 1);
  std::vector<db::Field*> fields;
  for (const auto& c : columns_) fields.push_back(query_->findField(c.field));
  for (int n = 0; n < count && !query_->eof(); ++n, query_->next()) {
    Json row = Json::array();
    for (size_t i = 0; i < columns_.size(); ++i)
      row.push_back(fields[i] ? displayText(*fields[i], columns_[i].displayFormat) : std::string());
    out.push_back(std::move(row));
  }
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
    if (!field.empty() && column(field) && OnColumnSort) OnColumnSort(field, params.value("dir", "asc") != "desc");
  }
  Control::dispatch(event, params);
}

}  // namespace orva::ui
