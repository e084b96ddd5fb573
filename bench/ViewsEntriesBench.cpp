// The entries view's load and its single-file report export, outside the UI:
// the view's own statement over the plant databases of a demo folder, opened
// with every row fetched as the view does, then written with the view's
// report writer. Prints "rows=N load_ms=T export_ms=E".
//
//   views_entries_bench DBFOLDER load|report OUTFILE
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/db/DataAccess.h"
#include "views/DataViewGrid.h"
#include "views/TfrmEntradas.h"

namespace {

std::string replaceAll(std::string s, const std::string& what, const std::string& with) {
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + with.size()))
    s.replace(p, what.size(), with);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "uso: %s CARPETA_BD load|report ARCHIVO\n", argv[0]);
    return 2;
  }
  using namespace orva;
  try {
    const auto t0 = std::chrono::steady_clock::now();
    db::Connection c({"DriverID=SQLite", std::string("Server=") + argv[1], "Database=ORVAP_main"});
    // The statement EnunciadoSQL gives for the demo's two plant databases.
    const std::string one = views::TfrmEntradas::consulta(db::DateTime::fromDate(2000, 1, 1), db::DateTime::now());
    const std::string sql = std::string(views::TfrmEntradas::kSelect) + " FROM (" +
                            replaceAll(one, "@NOMBREBD", "[ORVAP_PlantaNorte]") + "\r\n UNION ALL \r\n" +
                            replaceAll(one, "@NOMBREBD", "[ORVAP_PlantaSur]") + "\r\n) AS Tabla ";
    db::Query q(&c);
    q.open(sql);
    const long long rows = q.recordCount();
    const auto t1 = std::chrono::steady_clock::now();
    long long written = 0;
    if (std::string(argv[2]) == "report") {
      views::DataViewGridParams p = views::TfrmEntradas::gridParams();
      written = views::DataViewGrid::writeReportFile(
          q, "Información aduanera de entradas, Contribuyente: Demo, RFC: X, IMMEX: Y", p.reportFields, argv[3]);
    }
    const auto t2 = std::chrono::steady_clock::now();
    auto ms = [](auto a, auto b) {
      return static_cast<long long>(std::chrono::duration<double, std::milli>(b - a).count());
    };
    std::printf("rows=%lld written=%lld load_ms=%lld export_ms=%lld\n", rows, written, ms(t0, t1), ms(t1, t2));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
