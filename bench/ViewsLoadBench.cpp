// The direct-load views' loads, outside the UI: each view's own statement over
// the two plant databases of a demo folder (as the session module joins them),
// opened with every row fetched as the view does. Prints one line per view:
// "view=NAME rows=N load_ms=T cpu_ms=C sum=HASH" (HASH: a hash of every value in
// order, to compare the rows of two builds).
//
//   views_load_bench DBFOLDER [VIEW]       VIEW: entradas, productos,
//                                          materiales, activofijo, activofijosal
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/DataAccess.h"
#include "views/TPartCatalogFrame.h"
#include "views/TfrmActivoFijo.h"
#include "views/TfrmEntradas.h"
#include "views/TfrmMateriales.h"
#include "views/TfrmProductos.h"

namespace {

std::string replaceAll(std::string s, const std::string& what, const std::string& with) {
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + with.size()))
    s.replace(p, what.size(), with);
  return s;
}

std::string overPlants(const std::string& select, const std::string& one, const std::string& baseCondition) {
  return select + " FROM (" + replaceAll(one, "@NOMBREBD", "[ORVAP_PlantaNorte]") + "\r\n UNION ALL \r\n" +
         replaceAll(one, "@NOMBREBD", "[ORVAP_PlantaSur]") + "\r\n) AS Tabla  WHERE " + baseCondition + " ";
}

// CPU seconds of this process so far (user + system): on a machine shared
// with other work the wall clock also counts the time spent waiting for a core.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "uso: %s CARPETA_BD [VISTA]\n", argv[0]);
    return 2;
  }
  using namespace orva;
  using views::TfrmActivoFijo;
  const db::DateTime inicio = db::DateTime::fromDate(2000, 1, 1), fin = db::DateTime::now();
  struct View {
    const char* name;
    std::function<std::string()> sql;
  } all[] = {
      {"entradas",
       [&] {
         return overPlants(views::TfrmEntradas::kSelect, views::TfrmEntradas::consulta(inicio, fin),
                           views::TfrmEntradas::gridParams().baseCondition);
       }},
      {"productos",
       [] {
         return overPlants(views::TPartCatalogFrame::kSelect,
                           views::TPartCatalogFrame::consulta(true, views::TfrmProductos::kTipoParte),
                           views::TPartCatalogFrame::kCondicionBase);
       }},
      {"materiales",
       [] {
         return overPlants(views::TPartCatalogFrame::kSelect,
                           views::TPartCatalogFrame::consulta(true, views::TfrmMateriales::kTipoParte),
                           views::TPartCatalogFrame::kCondicionBase);
       }},
      {"activofijo",
       [&] {
         return overPlants(TfrmActivoFijo::kSelect, TfrmActivoFijo::consulta(inicio, fin),
                           TfrmActivoFijo::kCondicionBase);
       }},
      {"activofijosal",
       [&] {
         return overPlants(TfrmActivoFijo::kSelectSal, TfrmActivoFijo::consultaSal(inicio, fin),
                           TfrmActivoFijo::kCondicionBase);
       }},
  };
  try {
    for (const auto& v : all) {
      if (argc == 3 && argv[2] != std::string(v.name)) continue;
      const auto t0 = std::chrono::steady_clock::now();
      const double cpu0 = cpuSeconds();
      db::Connection c({"DriverID=SQLite", std::string("Server=") + argv[1], "Database=ORVAP_main"});
      db::Query q(&c);
      q.open(v.sql());
      const long long rows = q.recordCount();
      const auto t1 = std::chrono::steady_clock::now();
      const double cpu = cpuSeconds() - cpu0;
      unsigned long long hash = 1469598103934665603ULL;
      for (q.first(); !q.eof(); q.next())
        for (int i = 0; i < q.fieldCount(); ++i)
          for (unsigned char ch : q.field(i).asString() + '\x1f') hash = (hash ^ ch) * 1099511628211ULL;
      std::printf("view=%s rows=%lld load_ms=%lld cpu_ms=%lld sum=%016llx\n", v.name, rows,
                  static_cast<long long>(std::chrono::duration<double, std::milli>(t1 - t0).count()),
                  static_cast<long long>(cpu * 1000), hash);
      std::fflush(stdout);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
