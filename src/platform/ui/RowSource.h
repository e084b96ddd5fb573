// The rows a grid shows, as the grid sees them: a table of display texts that
// stays on the server and is read one window at a time.
//
// The grid knows nothing of where rows come from; the screens give it a source
// over their own data (a query held in memory, or a table read page by page).
// A source need not hold its rows in memory: the grid asks for the row count
// and then only for the windows the browser scrolls to. A source is owned by
// the screen that shows it, outlives the grid's use of it, and is used by the
// requests of one session only, like the grid.
#pragma once

#include <string>
#include <vector>

namespace orva::ui {

// A column the grid asks for: the source's field and the display format the
// screen gave the column ("DD/MM/YYYY", "########0.########" or "" for the
// value's own text form).
struct RowField {
  std::string field;
  std::string displayFormat;
};

class RowSource {
 public:
  virtual ~RowSource() = default;

  // Number of rows; 0 when there is nothing to show (for example a closed
  // query).
  virtual long long rowCount() = 0;

  // True when `field` names a column of the rows (without regard to case).
  virtual bool hasField(const std::string& field) = 0;

  // Rows [start, start + count) in the source's current order, each as the
  // display texts of `fields` in order ("" for a NULL or for a field the source
  // does not have). Fewer rows at the end; none when start is past the end.
  virtual std::vector<std::vector<std::string>> rowTexts(long long start, int count,
                                                         const std::vector<RowField>& fields) = 0;

  // Orders the rows by `field`; nothing when there are no rows to order.
  virtual void sortBy(const std::string& field, bool ascending) = 0;
};

}  // namespace orva::ui
