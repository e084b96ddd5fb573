// What a grid's held rows cost: each direct-load view's own statement over the
// two plant databases of a demo folder (as the session module joins them),
// opened with every row fetched as the view does, then closed. The heap in
// use (malloc's own count) with the query open, less the heap in use once it
// is closed again, is what the held rows cost; beside it, the size of the same
// rows in the grid's CSV export (heading lines left out). Prints one line per
// view: "view=NAME rows=N held_bytes=B csv_bytes=C sorted_bytes=S".
// sorted_bytes is the heap the grid's column sort adds on top (its index).
//
//   held_rows_bench DBFOLDER [VIEW]       VIEW: entradas, productos,
//                                         materiales, activofijo, activofijosal
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/DataAccess.h"
#include "platform/export/GridExport.h"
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

// Bytes the program has taken from malloc and not given back (small blocks
// and mapped large ones).
long long heapInUse() {
  struct mallinfo2 m = mallinfo2();
  return static_cast<long long>(m.uordblks + m.hblkhd);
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
    const std::filesystem::path csv = std::filesystem::temp_directory_path() / "orva-held-rows.csv";
    for (const auto& v : all) {
      if (argc == 3 && argv[2] != std::string(v.name)) continue;
      db::Connection c({"DriverID=SQLite", std::string("Server=") + argv[1], "Database=ORVAP_main"});
      db::Query q(&c);
      // A first run warms the engine (statement cache, pages) so that the
      // measured heap difference holds the rows only.
      q.open(v.sql());
      q.close();
      malloc_trim(0);
      q.open();
      const long long open = heapInUse();
      const long long rows = q.recordCount();
      // The grid's CSV export of the same rows: every column, dates as the
      // grid shows them.
      std::vector<exports::ExportColumn> columns;
      for (const db::Field& f : q.fields())
        columns.push_back({f.fieldName(), f.fieldName(),
                           f.dataType() == db::FieldType::Date || f.dataType() == db::FieldType::DateTime
                               ? exports::DisplayFormat::Date
                               : exports::DisplayFormat::Plain});
      exports::exportCsv(q, columns, "", csv);
      const auto before = heapInUse();
      q.setIndexFieldNames(q.field(0).fieldName());
      const long long sorted = heapInUse() - before;
      q.setIndexFieldNames("");
      q.close();
      const long long held = open - heapInUse();
      // Heading lines: byte order mark + empty title line, then the titles.
      long long heading = 3 + 2;
      for (std::size_t i = 0; i < columns.size(); ++i) heading += columns[i].title.size() + (i ? 1 : 0);
      heading += 2;
      const long long csvBytes = static_cast<long long>(std::filesystem::file_size(csv)) - heading;
      std::filesystem::remove(csv);
      std::printf("view=%s rows=%lld held_bytes=%lld csv_bytes=%lld sorted_bytes=%lld\n", v.name, rows, held, csvBytes,
                  sorted);
      std::fflush(stdout);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
