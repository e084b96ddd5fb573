// The engine's temporary files through buffers: a sort too large for memory
// (runs written to a file and merged back) gives every row once, in order;
// a full disk under the runs fails the statement instead of giving rows.
#include "platform/db/SqliteTempFiles.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "tests/platform/db/DbFixture.h"

namespace orva::db::test {
namespace {

constexpr int kRows = 120000;

// Runs the sort on a connection through `vfs`; returns the engine's result
// code and counts what came back.
struct SortResult {
  int rc = SQLITE_OK;
  std::int64_t rows = 0;
  bool ordered = true;
  bool payloadsMatch = true;
};

SortResult sortThrough(const std::filesystem::path& file, const char* vfs) {
  SortResult r;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, vfs), SQLITE_OK);
  // A small cache: the sort goes to runs in a temporary file.
  sqlite3_exec(db, "PRAGMA cache_size=-1024", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT K, P FROM T ORDER BY K", -1, &st, nullptr), SQLITE_OK);
  std::int64_t last = -1;
  while ((r.rc = sqlite3_step(st)) == SQLITE_ROW) {
    const std::int64_t k = sqlite3_column_int64(st, 0);
    const std::string p(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    r.ordered = r.ordered && k == last + 1;
    r.payloadsMatch = r.payloadsMatch && p == "fila " + std::to_string(k) + std::string(40 + k % 50, 'x');
    last = k;
    ++r.rows;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return r;
}

TEST(SqliteTempFiles, ALargeSortThroughTheBuffersGivesEveryRowInOrderOrFails) {
  DbFolder folder;
  const std::string rows = std::to_string(kRows);
  folder.create("Orden",
                "CREATE TABLE T (K INTEGER, P TEXT);"
                "WITH RECURSIVE N(I) AS (SELECT 0 UNION ALL SELECT I + 1 FROM N WHERE I < " +
                    rows +
                    " - 1) INSERT INTO T SELECT K, 'fila ' || K || substr(replace(hex(zeroblob(100)), '0', "
                    "'x'), 1, 40 + K % 50) FROM (SELECT I * 7919 % " +
                    rows + " AS K FROM N);");
  sqlite3_vfs* system = sqlite3_vfs_find("unix");
  ASSERT_NE(system, nullptr);
  registerSqliteTempFileBuffers(system, "prueba-buffers");
  registerSqliteTempFileBuffers(system, "prueba-disco-lleno", base::WriteFault{1u << 20, ENOSPC});
  const auto file = folder.path() / "Orden.db";

  const SortResult whole = sortThrough(file, "prueba-buffers");
  EXPECT_EQ(whole.rc, SQLITE_DONE);
  EXPECT_EQ(whole.rows, kRows);
  EXPECT_TRUE(whole.ordered);
  EXPECT_TRUE(whole.payloadsMatch);

  const SortResult full = sortThrough(file, "prueba-disco-lleno");
  EXPECT_EQ(full.rc, SQLITE_FULL);
  EXPECT_EQ(full.rows, 0);
}

}  // namespace
}  // namespace orva::db::test
