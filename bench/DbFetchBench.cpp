// Reads every row of a statement through the data-access layer and prints
// "rows=N ms=T checksum=C". Every value of every row is read (numbers as
// numbers, text without copying), as a consumer writing JSON or CSV would.
//
//   db_fetch_bench FOLDER DATABASE "SELECT ..."
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/db/DataAccess.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "uso: %s CARPETA BASE \"SELECT ...\"\n", argv[0]);
    return 2;
  }
  using namespace orva::db;
  try {
    auto start = std::chrono::steady_clock::now();
    Connection c({"DriverID=SQLite", std::string("Server=") + argv[1], std::string("Database=") + argv[2]});
    Query q(&c);
    q.open(argv[3]);
    std::uint64_t rows = 0, checksum = 0;
    const int n = q.fieldCount();
    for (; !q.eof(); q.next()) {
      for (int i = 0; i < n; ++i) {
        const Field& f = q.field(i);
        if (f.isNull()) continue;
        switch (f.dataType()) {
          case FieldType::String:
          case FieldType::Other:
            checksum += f.textView().size();
            break;
          case FieldType::Double:
            checksum += static_cast<std::uint64_t>(f.asDouble());
            break;
          case FieldType::Decimal:
          case FieldType::Currency:
            checksum += static_cast<std::uint64_t>(f.asDecimal().unscaled() & 0xFFFF);
            break;
          case FieldType::Date:
          case FieldType::DateTime:
            checksum += static_cast<std::uint64_t>(f.asDateTime().day);
            break;
          default:
            checksum += static_cast<std::uint64_t>(f.asInt64());
            break;
        }
      }
      ++rows;
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("rows=%llu ms=%lld checksum=%llu\n", static_cast<unsigned long long>(rows), static_cast<long long>(ms),
                static_cast<unsigned long long>(checksum));
  } catch (const DbError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
