#include "platform/ui/Grid.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/ui/Form.h"
#include "platform/ui/Session.h"
#include "support/TestSupport.h"

namespace orva::ui {
namespace {

// A large source that holds no rows: each cell is computed from its row and
// field when asked, as a source that reads its table page by page would.
class GeneratedRows : public RowSource {
 public:
  long long rowCount() override { return kRows; }
  bool hasField(const std::string& field) override { return field == "n" || field == "doble"; }
  std::vector<std::vector<std::string>> rowTexts(long long start, int count,
                                                 const std::vector<RowField>& fields) override {
    windows.push_back({start, count});
    std::vector<std::vector<std::string>> rows;
    for (long long r = start; r < std::min(start + count, kRows); ++r) {
      const long long n = descending ? kRows - 1 - r : r;
      std::vector<std::string> row;
      for (const auto& f : fields)
        row.push_back(f.field == "n" ? std::to_string(n) : f.field == "doble" ? std::to_string(2 * n) : "");
      rows.push_back(std::move(row));
    }
    return rows;
  }
  void sortBy(const std::string& field, bool ascending) override {
    sorted = field;
    descending = !ascending;
  }

  static constexpr long long kRows = 2'000'000;
  std::vector<std::pair<long long, int>> windows;
  std::string sorted;
  bool descending = false;
};

class UiGrid : public ::testing::Test {
 protected:
  test::TempDir dir;
  Session session{"s", dir.path()};
  Form form{session, "Forma"};
  Grid* grid = form.add<Grid>("grid");
  GeneratedRows source;
};

TEST_F(UiGrid, ReadsOnlyTheWindowsAskedForFromASourceNotInMemory) {
  grid->setColumns({{"n", "N"}, {"falta", "Falta"}, {"doble", "Doble"}});
  EXPECT_EQ(grid->total(), 0);  // no source yet
  EXPECT_TRUE(grid->rows(0, 10).empty());
  grid->setRowSource(&source);
  EXPECT_EQ(grid->total(), GeneratedRows::kRows);
  EXPECT_EQ(grid->prop("total"), GeneratedRows::kRows);

  Json last = grid->rows(GeneratedRows::kRows - 2, 100);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[1], Json::array({"1999999", "", "3999998"}));
  EXPECT_EQ(grid->rows(1'500'000, 3)[0][0], "1500000");
  // Only those two windows were read, each with the grid's columns.
  ASSERT_EQ(source.windows.size(), 2u);
  EXPECT_EQ(source.windows[1], (std::pair<long long, int>{1'500'000, 3}));
}

TEST_F(UiGrid, SortClicksGoToTheHandlerOrElseToTheSource) {
  GridColumn fixed{"fija", "Fija"};
  fixed.sortable = false;
  grid->setColumns({{"n", "N"}, fixed});
  EXPECT_FALSE(grid->prop("columns")[1]["sortable"]);  // the browser shows it without a sort mark
  grid->setRowSource(&source);
  const Json version = grid->prop("version");
  grid->dispatch("sort", {{"field", "n"}, {"dir", "desc"}});
  EXPECT_EQ(source.sorted, "n");
  EXPECT_NE(grid->prop("version"), version);  // the browser reloads its rows
  EXPECT_EQ(grid->rows(0, 1)[0][0], "1999999");
  grid->dispatch("sort", {{"field", "otra"}, {"dir", "asc"}});  // not a column: ignored
  grid->dispatch("sort", {{"field", "fija"}, {"dir", "asc"}});  // not sortable: ignored
  EXPECT_EQ(source.sorted, "n");
  EXPECT_TRUE(source.descending);

  std::string handled;
  grid->OnColumnSort = [&](const std::string& field, bool ascending) { handled = field + (ascending ? "+" : "-"); };
  grid->dispatch("sort", {{"field", "fija"}, {"dir", "desc"}});
  EXPECT_EQ(handled, "");
  grid->dispatch("sort", {{"field", "n"}, {"dir", "asc"}});
  EXPECT_EQ(handled, "n+");
  EXPECT_TRUE(source.descending);  // the handler decides, not the grid
}

}  // namespace
}  // namespace orva::ui
