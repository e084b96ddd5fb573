// The engine's files through buffers: a sort too large for memory (runs
// written to a temporary file and merged back) gives every row once, in
// order; a full disk under the runs fails the statement instead of giving
// rows; a database scanned through windows shows what other connections
// committed since, whatever its journal.
#include "platform/db/SqliteFileBuffers.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/SqliteHandle.h"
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
  std::string message;  // the engine layer's error text, when the sort failed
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
  if (r.rc != SQLITE_DONE) r.message = sqliteError(db, "Error de base de datos").what();
  sqlite3_finalize(st);
  sqlite3_close(db);
  return r;
}

TEST(SqliteFileBuffers, ALargeSortThroughTheBuffersGivesEveryRowInOrderOrFails) {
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
  registerSqliteFileBuffers(system, "prueba-buffers");
  registerSqliteFileBuffers(system, "prueba-disco-lleno", base::WriteFault{1u << 20, ENOSPC});
  const auto file = folder.path() / "Orden.db";

  const SortResult whole = sortThrough(file, "prueba-buffers");
  EXPECT_EQ(whole.rc, SQLITE_DONE);
  EXPECT_EQ(whole.rows, kRows);
  EXPECT_TRUE(whole.ordered);
  EXPECT_TRUE(whole.payloadsMatch);

  const SortResult full = sortThrough(file, "prueba-disco-lleno");
  EXPECT_EQ(full.rc, SQLITE_FULL);
  EXPECT_EQ(full.rows, 0);
  EXPECT_NE(full.message.find("no queda espacio en el disco"), std::string::npos) << full.message;
}

std::int64_t sumOf(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT sum(V) FROM T", -1, &st, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
  const std::int64_t sum = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return sum;
}

void exec(sqlite3* db, const char* sql) {
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
}

TEST(SqliteFileBuffers, AScannedDatabaseShowsWhatOthersCommittedSince) {
  sqlite3_vfs* system = sqlite3_vfs_find("unix");
  ASSERT_NE(system, nullptr);
  registerSqliteFileBuffers(system, "prueba-ventanas");
  for (const char* journal : {"DELETE", "WAL"}) {
    SCOPED_TRACE(journal);
    DbFolder folder;
    folder.create("Ventanas", std::string("PRAGMA journal_mode=") + journal +
                                  "; CREATE TABLE T (V INTEGER, P TEXT);"
                                  "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 1000) "
                                  "INSERT INTO T SELECT I, hex(zeroblob(60)) FROM N;");
    const std::string file = (folder.path() / "Ventanas.db").string();
    sqlite3* reader = nullptr;
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &reader, SQLITE_OPEN_READWRITE, "prueba-ventanas"), SQLITE_OK);
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &writer, SQLITE_OPEN_READWRITE, "unix"), SQLITE_OK);
    exec(reader, "PRAGMA cache_size=0");            // every statement reads the file again
    const std::int64_t before = 1000LL * 1001 / 2;  // the table fits in the windows
    EXPECT_EQ(sumOf(reader), before);
    exec(writer, "UPDATE T SET V = V + 1");
    exec(writer, "PRAGMA wal_checkpoint(TRUNCATE)");  // the new pages in the database itself
    EXPECT_EQ(sumOf(reader), before + 1000);
    // The reader's own change, then another connection's again.
    exec(reader, "UPDATE T SET V = V + 1 WHERE V % 2 = 0");
    EXPECT_EQ(sumOf(writer), before + 1000 + 500);
    exec(writer, "DELETE FROM T WHERE V > 500");
    exec(writer, "PRAGMA wal_checkpoint(TRUNCATE)");
    EXPECT_EQ(sumOf(reader), sumOf(writer));
    if (std::string_view(journal) == "WAL") {
      // Another connection commits and checkpoints in the middle of a scan:
      // the scan still reads the rows as they were when it began.
      const std::int64_t asBegun = sumOf(writer);
      sqlite3_stmt* scan = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT V FROM T", -1, &scan, nullptr), SQLITE_OK);
      std::int64_t sum = 0;
      for (int i = 0; i < 50 && sqlite3_step(scan) == SQLITE_ROW; ++i) sum += sqlite3_column_int64(scan, 0);
      exec(writer, "UPDATE T SET V = V * 3");
      sqlite3_wal_checkpoint_v2(writer, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      while (sqlite3_step(scan) == SQLITE_ROW) sum += sqlite3_column_int64(scan, 0);
      sqlite3_finalize(scan);
      EXPECT_EQ(sum, asBegun);
      EXPECT_EQ(sumOf(reader), asBegun * 3);
    }
    sqlite3_close(reader);
    sqlite3_close(writer);
  }
}

}  // namespace
}  // namespace orva::db::test
