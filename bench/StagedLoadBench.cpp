// The staged views' loads outside the UI: the scratch-table procedures of the
// embedded engine (discharges, materials used) for one period over the plant
// databases of a demo folder, as the staged view calls them (prepare once,
// then fill once per database). Prints one line per procedure:
// "view=NAME rows=N load_ms=T cpu_ms=C sum=HASH" (HASH: a hash of every value
// of the scratch table in key order, to compare the rows of two builds).
//
//   staged_load_bench DBFOLDER INI FIN VIEW DATABASE...
//       INI, FIN: yyyymmdd; VIEW: descargas or matutilizado
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/StoredProcedures.h"
#include "platform/db/DataAccess.h"

namespace {

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "uso: %s CARPETA_BD INI FIN descargas|matutilizado BD...\n", argv[0]);
    return 2;
  }
  using namespace orva;
  app::registerStoredProcedures();
  const std::string view = argv[4];
  const bool descargas = view == "descargas";
  const std::string prepare = descargas ? "TR_GeneraTransSATDescargaTabla" : "TR_GeneraTransSATBomTabla";
  const std::string fill = descargas ? "TR_GeneraTransSATDescarga" : "TR_GeneraTransSATBom";
  const std::string table = descargas ? "tmp_ConsSATDescbench" : "tmp_ConsSATBombench";
  db::Connection conn({"DriverID=MSSQL", "Engine=sqlite", std::string("Server=") + argv[1], "Database=ORVAP_main",
                       "User_Name=sa", "Password=x"});
  conn.open();
  const double cpu0 = cpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  conn.execSQL("EXEC " + prepare + " 'bench'");
  for (int i = 5; i < argc; ++i) {
    db::Params p{{"Ini", std::string(argv[2])}, {"Fin", std::string(argv[3])}, {"BD", std::string(argv[i])}};
    conn.execSQL("EXEC " + fill + " 'bench', :Ini, :Fin, :BD" + (descargas ? ", 0, 0" : ""), p);
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  const double cpuMs = (cpuSeconds() - cpu0) * 1000;
  db::Query q(&conn);
  q.open("SELECT * FROM dbo.[" + table + "] ORDER BY Consecutivo");
  std::size_t rows = 0, hash = 1469598103934665603ull;
  for (; !q.eof(); q.next(), ++rows)
    for (int c = 0; c < q.fieldCount(); ++c)
      hash = (hash ^ std::hash<std::string>()(q.field(c).asString())) * 1099511628211ull;
  std::printf("view=%s rows=%zu load_ms=%.0f cpu_ms=%.0f sum=%016zx\n", view.c_str(), rows, ms, cpuMs, hash);
  return 0;
}
