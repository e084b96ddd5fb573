/*
 * Builds a full demo data set as SQLite files in one folder: a main database with the company,
 * user, API key, stored query and report catalogues, one database per entry of kPlants with parts,
 * bills of materials and import and export declarations, and an empty model database. Every value
 * comes from a DemoRandom seeded from the options and from one fixed "today", so the same seed and
 * date give the same files. Database owns a connection and Inserter one prepared INSERT; beginLoad
 * must run before any Inserter writes to a database, and endLoad after its last row. Each Inserter
 * adds to a counter in DemoDataSummary keyed "database.table", and generateDemoDatabases totals
 * the declaration lines from those counters at the end.
 */
#include "demo/DemoData.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <variant>

#include "demo/DemoRandom.h"
#include "demo/DemoReportTemplates.h"
#include "demo/DemoSchema.h"
#include "demo/PasswordScrambler.h"
#include "platform/base/Calendar.h"

namespace orva::demo {
namespace fs = std::filesystem;
namespace {

// ---------------------------------------------------------------- dates

long daysFromCivil(int y, int m, int d) {
  return static_cast<long>(calendar::daysFromCivil(y, m, d));
}

// Splits calendar::civilFromDays into three out-parameters, the form every Day helper below
// unpacks before rebuilding a date.
void civilFromDays(long z, int& y, int& m, int& d) {
  const calendar::Ymd ymd = calendar::civilFromDays(z);
  y = ymd.year;
  m = ymd.month;
  d = ymd.day;
}

// A day number with its text forms.
struct Day {
  // Day number on the calendar module's scale; moving by days is plain addition on it, and only
  // the text forms and month moves go back to a civil date.
  long n = 0;
  // Zero-padded "yyyy-mm-dd hh:mm:ss" with the time defaulting to midnight, so text(18, 40) ends
  // in " 18:40:00"; the time parts are printed as given, not checked.
  std::string text(int h = 0, int mi = 0, int s = 0) const {
    int y, m, d;
    civilFromDays(n, y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, h, mi, s);
    return buf;
  }
  int year() const {
    int y, m, d;
    civilFromDays(n, y, m, d);
    return y;
  }
  // Negative counts move back, as most callers here do: plus(-30) is thirty days earlier.
  Day plus(long days) const { return Day{n + days}; }
  // Goes through the civil date because months differ in length; what happens to a day past the
  // end of the target month is left to calendar::addMonths.
  Day plusMonths(int months) const {
    int y, m, d;
    civilFromDays(n, y, m, d);
    const calendar::Ymd moved = calendar::addMonths({y, m, d}, months);
    return Day{daysFromCivil(moved.year, moved.month, moved.day)};
  }
  // Paired with plusMonths to get whole-month start dates, such as the first of the month 48
  // months back used for client 1.
  Day firstOfMonth() const {
    int y, m, d;
    civilFromDays(n, y, m, d);
    return Day{daysFromCivil(y, m, 1)};
  }
};

// An empty string means the machine's local date at the moment of the call, so runs on different
// days give different data; a given date makes the output repeatable.
Day parseToday(const std::string& today) {
  int y = 0, m = 0, d = 0;
  if (today.empty()) {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return Day{daysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday)};
  }
  // Only the ranges 1–12 for the month and 1–31 for the day are checked, and any text after the
  // day is ignored by sscanf.
  if (std::sscanf(today.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3 || m < 1 || m > 12 || d < 1 || d > 31)
    throw std::runtime_error("fecha no válida para la demostración: " + today + " (se espera aaaa-mm-dd)");
  return Day{daysFromCivil(y, m, d)};
}

// ---------------------------------------------------------------- SQLite

struct Null {};
using Value = std::variant<Null, long long, double, std::string>;

// Owns one SQLite connection to a file it creates itself; the file stem becomes the name in error
// messages and the prefix of the summary keys built by Inserter.
class Database {
 public:
  explicit Database(const fs::path& file) {
    // Because an existing file is refused, every run writes fresh files and a second run into the
    // same folder stops at the first database instead of appending rows.
    if (fs::exists(file)) throw std::runtime_error("la base de datos " + file.string() + " ya existe");
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      // sqlite3_open_v2 can return a handle even when it fails, so the message is read from it
      // before it is closed; with no handle at all the message falls back to running out of
      // memory.
      std::string message = db_ ? sqlite3_errmsg(db_) : "sin memoria";
      sqlite3_close(db_);
      db_ = nullptr;
      throw std::runtime_error("no se puede crear " + file.string() + ": " + message);
    }
    name_ = file.stem().string();
  }
  // Inserters declared after the Database in the same scope are destroyed first, so their
  // statements are already finalized when this close runs.
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // The message sqlite3_exec allocates is preferred over the connection's own and must be
      // released with sqlite3_free before the throw.
      std::string message = error ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      throw std::runtime_error(name_ + ": " + message);
    }
  }
  sqlite3* handle() const { return db_; }
  const std::string& name() const { return name_; }

 private:
  sqlite3* db_ = nullptr;
  std::string name_;
};

// One prepared INSERT for a table and a list of its columns.
class Inserter {
 public:
  // Builds "INSERT INTO table (a, b) VALUES (?, ?)" from the column list and prepares it once, so
  // each row only binds and steps. count_ refers to the summary entry "database.table", created at
  // zero on first use; two Inserters on the same table of one database share that counter.
  Inserter(Database& db, const std::string& table, const std::vector<std::string>& columns, DemoDataSummary& summary)
      : db_(db), count_(summary.rows[db.name() + "." + table]) {
    std::string sql = "INSERT INTO " + table + " (";
    std::string marks;
    for (size_t i = 0; i < columns.size(); ++i) {
      sql += (i ? ", " : "") + columns[i];
      marks += i ? ", ?" : "?";
    }
    sql += ") VALUES (" + marks + ")";
    // A misspelled table or column fails here, when the Inserter is built, before any row is
    // written.
    if (sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
      throw std::runtime_error(db.name() + ": " + sqlite3_errmsg(db.handle()));
    columns_ = static_cast<int>(columns.size());
  }
  ~Inserter() { sqlite3_finalize(stmt_); }
  Inserter(const Inserter&) = delete;
  Inserter& operator=(const Inserter&) = delete;

  // Binds the values in column order, parameters numbered from 1, choosing the bind call from the
  // variant's alternative: Null binds NULL, long long an integer, double a real, string text.
  // Literals such as 1LL and 0.5 therefore store as integer and real respectively.
  void row(std::initializer_list<Value> values) {
    // A wrong value count is an error in this file's own calls, so it throws logic_error before
    // anything is bound.
    if (static_cast<int>(values.size()) != columns_) throw std::logic_error("número de valores distinto de columnas");
    int i = 1;
    for (const Value& v : values) {
      if (std::holds_alternative<Null>(v))
        sqlite3_bind_null(stmt_, i);
      else if (auto* n = std::get_if<long long>(&v))
        sqlite3_bind_int64(stmt_, i, *n);
      else if (auto* d = std::get_if<double>(&v))
        sqlite3_bind_double(stmt_, i, *d);
      else {
        const std::string& s = std::get<std::string>(v);
        // SQLITE_TRANSIENT makes SQLite copy the text, since the strings live only in this call's
        // initializer list; passing the size means the text is not measured up to a terminator.
        sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      }
      ++i;
    }
    // Any result other than SQLITE_DONE, such as a constraint failure, throws; after success the
    // reset readies the statement for the next row, which binds every parameter again because the
    // value count always equals the column count.
    if (sqlite3_step(stmt_) != SQLITE_DONE) throw std::runtime_error(db_.name() + ": " + sqlite3_errmsg(db_.handle()));
    sqlite3_reset(stmt_);
    // Counts only rows whose step succeeded.
    ++count_;
  }

 private:
  Database& db_;
  // Points into DemoDataSummary::rows, so the summary must outlive the Inserter.
  long long& count_;
  sqlite3_stmt* stmt_ = nullptr;
  int columns_ = 0;
};

// Creates the tables of a kind of database for fast loading.
void beginLoad(Database& db, DatabaseKind kind) {
  // No journal, no syncing and a 64 MiB page cache (a negative cache_size is in KiB) make the bulk
  // load fast, at the cost of a damaged file if the process stops midway; endLoad restores the
  // usual settings.
  db.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536;");
  // endLoad builds this same script again, so both calls must see one script whose index
  // statements all follow its tables.
  std::string script = schemaScript(kind, SqlDialect::Sqlite);
  // Indexes are built after the rows are in.
  std::string tables = script.substr(0, script.find("CREATE INDEX"));
  // Runs everything before the first "CREATE INDEX"; when the script has none, find gives npos,
  // the whole script runs here and endLoad adds nothing.
  db.exec(tables);
  // Every row written from here until endLoad falls in this one transaction.
  db.exec("BEGIN");
}

// Must follow the last row while beginLoad's transaction is still open: the indexes are built over
// the filled tables inside that transaction and committed with the rows.
void endLoad(Database& db, DatabaseKind kind) {
  std::string script = schemaScript(kind, SqlDialect::Sqlite);
  size_t at = script.find("CREATE INDEX");
  if (at != std::string::npos) db.exec(script.substr(at));
  db.exec("COMMIT");
  // Turns the rollback journal and full syncing back on, so later writes to the finished file are
  // journaled and synced again.
  db.exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;");
}

// Rounds half away from zero at three decimals, e.g. 1.23456 becomes 1.235; used for weights,
// quantities and exchange rates.
double round3(double v) {
  return std::round(v * 1000.0) / 1000.0;
}
// Two-decimal form for money values and percentages, e.g. 3.14159 becomes 3.14.
double round2(double v) {
  return std::round(v * 100.0) / 100.0;
}

// Zero-pads to at least width digits, e.g. pad(42, 6) gives "000042"; longer numbers are printed
// in full, never cut.
std::string pad(long long n, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", width, n);
  return buf;
}

// ---------------------------------------------------------------- catalogues

struct Company {
  const char* corto = "MDN";
  const char* razon = "Manufacturas Demo del Norte, S.A. de C.V.";
  const char* rfc = "MDN080315KQ2";
  const char* immex = "2115-2008";
  const char* email = "cumplimiento@demo.local";
};
// The company every database describes: its short name, legal name, RFC and IMMEX number appear as
// client 1 and in that client's permissions.
const Company kCompany;

struct Tariff {
  const char* fraccion;  // 8 digits, or 10 with the NICO
  const char* description;
  const char* umt;
};
// Positions matter: PartTemplate::tariff and Part::tariff hold indexes into this array (the
// trailing comments number them), and the second classification in writeParts takes the next
// index, wrapping from 24 back to 0. Each entry's UMT decides whether quantities converts a line
// to kilograms.
const Tariff kTariffs[] = {
    {"8544300299", "Juegos de cables para vehículos, los demás", "KG"},                                   // 0
    {"85443002", "Juegos de cables de los tipos utilizados en vehículos", "KG"},                          // 1
    {"8544429999", "Los demás conductores eléctricos, provistos de piezas de conexión", "KG"},            // 2
    {"85444904", "Conductores eléctricos de cobre, para tensión inferior o igual a 1000 V", "KG"},        // 3
    {"8536909999", "Los demás aparatos para conexión de circuitos eléctricos", "KG"},                     // 4
    {"85366999", "Clavijas y tomas de corriente, las demás", "PZA"},                                      // 5
    {"39021001", "Polipropileno en formas primarias", "KG"},                                              // 6
    {"72091899", "Productos laminados planos de hierro o acero, laminados en frío", "KG"},                // 7
    {"7318150499", "Tornillos y pernos de acero, con cabeza", "KG"},                                      // 8
    {"39191001", "Cintas autoadhesivas de plástico, en rollos", "KG"},                                    // 9
    {"48191001", "Cajas de papel o cartón corrugado", "KG"},                                              // 10
    {"44152001", "Paletas y tarimas de madera", "PZA"},                                                   // 11
    {"84639099", "Las demás máquinas herramienta para trabajar metal, sin arranque de materia", "PZA"},   // 12
    {"9031809999", "Los demás instrumentos, aparatos y máquinas de medida o control", "PZA"},             // 13
    {"84771001", "Máquinas de moldear por inyección", "PZA"},                                             // 14
    {"82032001", "Alicates, tenazas, pinzas y herramientas similares", "PZA"},                            // 15
    {"84148099", "Los demás compresores de aire", "PZA"},                                                 // 16
    {"85361099", "Fusibles y cortacircuitos de fusible", "KG"},                                           // 17
    {"86090001", "Contenedores especialmente concebidos para uno o varios medios de transporte", "PZA"},  // 18
    {"85371099", "Cuadros, paneles y demás soportes con aparatos de mando eléctrico", "PZA"},             // 19
    {"9025199999", "Termómetros y pirómetros, los demás", "PZA"},                                         // 20
    {"8512209999", "Aparatos de alumbrado o señalización visual para vehículos", "PZA"},                  // 21
    {"85113001", "Distribuidores; bobinas de encendido", "PZA"},                                          // 22
    {"39232999", "Sacos y bolsas de los demás plásticos", "KG"},                                          // 23
    {"84669499", "Partes y accesorios de máquinas herramienta, los demás", "KG"},                         // 24
};
// US classifications, written by writeTariffs with one generic description and kilograms, and
// given at random to about 30% of parts.
const char* const kUsaTariffs[] = {"8544300000", "8544429090", "8536694040", "8537109170", "8512209040"};

// A pattern for parts of one type: Spanish and English descriptions, unit, nominal weight per
// unit, and the index of its main Mexican classification in kTariffs.
struct PartTemplate {
  const char* tim;
  const char* descripcion;
  const char* description;
  const char* unit;
  double kgPerUnit;
  int tariff;
};
// writeParts gathers the templates whose tim matches each kTypeCounts entry and cycles through
// them; every tim listed there has at least one template here.
const PartTemplate kPartTemplates[] = {
    {"PT", "Arnés eléctrico para tablero de instrumentos", "Instrument panel wire harness", "PZA", 1.8, 0},
    {"PT", "Arnés de motor, versión diésel", "Engine wire harness, diesel", "PZA", 2.6, 0},
    {"PT", "Módulo de control de puerta", "Door control module", "PZA", 0.45, 19},
    {"PT", "Ensamble de cableado para asiento, con calefacción", "Heated seat wiring assembly", "PZA", 0.7, 1},
    {"PT", "Sensor de temperatura ensamblado", "Temperature sensor assembly", "PZA", 0.08, 20},
    {"PT", "Conjunto de faro delantero, izquierdo", "Headlamp assembly, left", "PZA", 2.1, 21},
    {"PT", "Bobina de encendido", "Ignition coil", "PZA", 0.35, 22},
    {"SUB", "Subensamble de conector sellado", "Sealed connector subassembly", "PZA", 0.05, 4},
    {"SUB", "Tramo de cable con terminal", "Cable lead with terminal", "PZA", 0.03, 2},
    {"SUB", "Placa de circuito impreso ensamblada", "Printed circuit board assembly", "PZA", 0.06, 19},
    {"SUB", "Carcasa moldeada con inserto metálico", "Molded housing with metal insert", "PZA", 0.12, 4},
    {"MP", "Cable de cobre, calibre 18 AWG", "Copper wire, 18 AWG", "M", 0.012, 3},
    {"MP", "Cable de cobre, calibre 14 AWG, aislamiento PVC", "Copper wire, 14 AWG, PVC", "M", 0.028, 3},
    {"MP", "Terminal hembra estañada", "Tin-plated female terminal", "PZA", 0.001, 4},
    {"MP", "Conector de 12 vías", "12-way connector", "PZA", 0.015, 5},
    {"MP", "Cinta aislante de PVC, negra", "PVC insulating tape, black", "PZA", 0.05, 9},
    {"MP", "Tubo termocontráctil", "Heat-shrink tubing", "M", 0.004, 23},
    {"MP", "Resina de polipropileno", "Polypropylene resin", "KG", 1.0, 6},
    {"MP", "Lámina de acero rolada en frío", "Cold-rolled steel sheet", "KG", 1.0, 7},
    {"MP", "Tornillo de acero M6 x 20", "Steel screw M6 x 20", "PZA", 0.006, 8},
    {"MP", "Sello de silicón para conector", "Connector silicone seal", "PZA", 0.0008, 4},
    {"MP", "Fusible de 10 A", "10 A fuse", "PZA", 0.002, 17},
    {"MP", "Grapa plástica de sujeción", "Plastic retaining clip", "PZA", 0.001, 5},
    {"EMP", "Caja de cartón corrugado", "Corrugated box", "PZA", 0.9, 10},
    {"EMP", "Bolsa antiestática", "Antistatic bag", "PZA", 0.01, 23},
    {"EMP", "Tarima de madera tratada", "Treated wooden pallet", "PZA", 18.0, 11},
    {"EQ", "Máquina de corte y desforre de cable", "Wire cut and strip machine", "PZA", 350.0, 12},
    {"EQ", "Probador eléctrico de continuidad", "Electrical continuity tester", "PZA", 40.0, 13},
    {"EQ", "Prensa de engarce neumática", "Pneumatic crimp press", "PZA", 220.0, 12},
    {"EQ", "Compresor de aire de tornillo", "Screw air compressor", "PZA", 480.0, 16},
    {"HERR", "Aplicador de terminales", "Terminal applicator", "PZA", 6.0, 15},
    {"HERR", "Juego de dados de engarce", "Crimp die set", "PZA", 1.5, 15},
    {"MAQ", "Máquina de inyección de plástico de 250 t", "250 t plastic injection machine", "PZA", 9500.0, 14},
    {"REF", "Refacción: cuchilla para cortadora", "Spare part: cutter blade", "PZA", 0.2, 24},
    {"REF", "Refacción: banda transportadora", "Spare part: conveyor belt", "PZA", 12.0, 24},
    {"CONT", "Contenedor metálico retornable", "Returnable metal container", "PZA", 85.0, 18},
    {"CONT", "Rack retornable para arneses", "Returnable harness rack", "PZA", 60.0, 18},
};

struct TypeCount {
  const char* tim;
  int count;
  const char* prefix;
};
// Parts per plant and the prefix of their numbers: 40 + 25 + 110 + 10 + 12 + 8 + 4 + 8 + 4 = 221
// typed parts, written in this order.
const TypeCount kTypeCounts[] = {{"PT", 40, "ARN-"},  {"SUB", 25, "SUB-"}, {"MP", 110, "MP-"},
                                 {"EMP", 10, "EMP-"}, {"EQ", 12, "EQ-"},   {"HERR", 8, "HER-"},
                                 {"MAQ", 4, "MAQ-"},  {"REF", 8, "REF-"},  {"CONT", 4, "CON-"}};

// Maker names drawn for the serial rows of equipment and container lines, on both imports and
// exports.
const char* const kBrands[] = {"Industrias Kappa, S.A. de C.V.", "Maquinados Torres",          "Prensas del Bajío",
                               "Electromecánica Regia",          "Talleres Orión, S. de R.L.", "Equipos Sierra Madre"};

// A generated part as the later steps need it; kept in PlantWriter::parts_ so BOMs and declaration
// lines reuse its number, description, unit, weight and classification.
struct Part {
  long long id;
  std::string number;
  std::string descripcion;
  std::string tim;
  std::string unit;
  double kgPerUnit;
  int tariff;       // index in kTariffs of its main classification
  bool classified;  // has a MEX 'No Aplica' classification
};

// Per-plant constants; the customs and patent pairs are indexed with below(2), so each holds
// exactly two entries.
struct Plant {
  std::string database;
  std::string shortName;
  std::string city;
  std::string municipality;
  std::string state;
  std::string street;
  std::string colonia;
  std::string cp;
  const char* importCustoms[2];
  const char* exportCustoms[2];
  const char* patents[2];
  // Suffix for finished-part numbers, address short names and invoice folios, which keeps the two
  // plants' values apart.
  char letter;
};

// The number of entries divides the line budget in generateDemoDatabases, and each database name
// is the stem of that plant's file.
const Plant kPlants[] = {
    {"ORVAP_PlantaNorte",
     "Planta Norte",
     "Ciudad Juárez",
     "Juárez",
     "CHIHUAHUA",
     "Av. Tecnológico",
     "Parque Industrial Juárez",
     "32690",
     {"070", "240"},
     {"070", "240"},
     {"3420", "1645"},
     'N'},
    {"ORVAP_PlantaSur",
     "Planta Sur",
     "Querétaro",
     "El Marqués",
     "QUERÉTARO",
     "Carretera Estatal 431 km 2.5",
     "Parque Industrial El Marqués",
     "76246",
     {"640", "470"},
     {"240", "640"},
     {"3876", "3012"},
     'S'},
};

// ---------------------------------------------------------------- company tables

void writeCompanyTables(Database& db, const Plant* plant, Day today, DemoRandom& rng, DemoDataSummary& summary,
                        bool secondStep = false) {
  // Client 1 is the company itself; across databases its row differs only in Cli_MultiFactAutWEB,
  // set from secondStep, which only the main database passes (plants take the default false).
  Inserter cli(db, "Ca_Cliente",
               {"Cli_Consecutivo", "Cli_Corto", "Cli_Razon", "Cli_TipoEmpresa", "Cli_TipoProvee", "Cli_EsEmpresa",
                "Cli_MatUtilizadosEsBOM", "Cli_MultiFactAutWEB", "Cli_FechaIniApartadoC"},
               summary);
  cli.row({1LL, std::string(kCompany.corto), std::string(kCompany.razon), std::string("IMMEX"), std::string("MAQ"),
           std::string("S"), std::string("S"), std::string(secondStep ? "S" : "N"),
           today.plusMonths(-48).firstOfMonth().text()});
  struct Other {
    const char* corto;
    const char* razon;
    const char* tipo;
    const char* provee;
    const char* country;
  };
  // The other parties take consecutive ids from 2: AUTNOR 2, LAKESIDE 3, CABLESMX 4, PACIFIC 5,
  // TRANSMAQ 6. The permissions, addresses and export invoice destinations (2, 3 and 6) refer to
  // those numbers, so the list's order is part of the data.
  const Other others[] = {
      {"AUTNOR", "Autopartes del Norte, S.A. de C.V.", "NACIONAL", "CLI", "MEX"},
      {"LAKESIDE", "Lakeside Automotive Systems, Inc.", "EXTRANJERA", "CLI", "USA"},
      {"CABLESMX", "Cables y Conductores de México, S.A. de C.V.", "NACIONAL", "PROV", "MEX"},
      {"PACIFIC", "Pacific Wire & Connector Co.", "EXTRANJERA", "PROV", "USA"},
      {"TRANSMAQ", "Transformaciones Maquiladoras, S. de R.L. de C.V.", "IMMEX", "PROV", "MEX"},
  };
  long long cliId = 2;
  for (const Other& o : others)
    cli.row({cliId++, std::string(o.corto), std::string(o.razon), std::string(o.tipo), std::string(o.provee),
             std::string("N"), Null{}, Null{}, Null{}});

  // Client 1 gets RFC, IMMEX and PROSEC entries with start dates; clients 2 and 4 only an RFC and
  // client 6 only an IMMEX number, all without a start date.
  Inserter perm(db, "Ca_ClientePermiso", {"Cli_Consecutivo", "ReP_Clave", "ClP_Valor", "ClP_FechaIni"}, summary);
  perm.row({1LL, std::string("RFC"), std::string(kCompany.rfc), std::string("2008-03-15 00:00:00")});
  perm.row({1LL, std::string("IMMEX"), std::string(kCompany.immex), std::string("2008-06-02 00:00:00")});
  perm.row({1LL, std::string("PROSEC"), std::string("PROSEC-1203-2010"), std::string("2010-01-20 00:00:00")});
  perm.row({2LL, std::string("RFC"), std::string("ANO9506221B7"), Null{}});
  perm.row({4LL, std::string("RFC"), std::string("CCM0110045T1"), Null{}});
  perm.row({6LL, std::string("IMMEX"), std::string("3307-2014"), Null{}});

  Inserter tr(db, "Ca_ClienteTransmision",
              {"Cli_Consecutivo", "Cli_Email", "Cli_PopServer", "Cli_SMTPServer", "Cli_UserName", "Cli_ClaveEmail",
               "Cli_UseAuth", "Cli_SMTPPort"},
              summary);
  // Mail goes to a local sink; with no sink listening the mails fail silently.
  tr.row({1LL, std::string(kCompany.email), std::string("127.0.0.1"), std::string("127.0.0.1"), std::string(""),
          std::string(""), std::string("N"), 2525LL});

  // Drop-down texts: four address types and the nine part type codes, the same codes kTypeCounts
  // uses, each with its label; 7 and 12 are stored in CoB_TagForma as given.
  Inserter cob(db, "Cf_Combobox", {"CoB_Campo", "CoB_TagForma", "CoB_LetraCampo", "CoB_TextoCampo"}, summary);
  const char* const dirTypes[][2] = {{"F", "DOMICILIO FISCAL"},
                                     {"P", "PLANTA PRODUCTIVA (PROCESO PRODUCTIVO IMMEX)"},
                                     {"B", "BODEGA / ALMACÉN"},
                                     {"S", "SUCURSAL"}};
  for (auto& t : dirTypes) cob.row({std::string("Dir_Tipo"), 7LL, std::string(t[0]), std::string(t[1])});
  const char* const timTypes[][2] = {{"PT", "PRODUCTO TERMINADO"}, {"SUB", "SUBENSAMBLE"}, {"MP", "MATERIA PRIMA"},
                                     {"EMP", "EMPAQUE"},           {"EQ", "EQUIPO"},       {"HERR", "HERRAMIENTA"},
                                     {"MAQ", "MAQUINARIA"},        {"REF", "REFACCIÓN"},   {"CONT", "CONTENEDOR"}};
  for (auto& t : timTypes) cob.row({std::string("Tim_Clave"), 12LL, std::string(t[0]), std::string(t[1])});

  Inserter dir(db, "Ca_ClienteDireccion",
               {"Cli_Consecutivo", "Dir_Tipo", "Dir_DivPlanta", "Dir_Corto", "Dir_Calle", "Dir_NoExt", "Dir_NoInt",
                "Dir_Colonia", "Dir_CP", "Dir_Ciudad", "Mun_Nombre", "Pai_Clave", "Edo_ClavePrint", "Dir_Obsoleto",
                "Dir_ActProcProd"},
               summary);
  // Wraps one Ca_ClienteDireccion row so each address reads as a call; obsoleto and proc are
  // Values so a caller can pass NULL as well as "S" or "N".
  auto address = [&](long long cliente, const char* tipo, std::string div, std::string corto, std::string calle,
                     std::string noExt, std::string noInt, std::string colonia, std::string cp, std::string ciudad,
                     std::string mun, std::string pais, std::string estado, Value obsoleto, Value proc) {
    dir.row({cliente, std::string(tipo), std::move(div), std::move(corto), std::move(calle), std::move(noExt),
             std::move(noInt), std::move(colonia), std::move(cp), std::move(ciudad), std::move(mun), std::move(pais),
             std::move(estado), std::move(obsoleto), std::move(proc)});
  };
  if (plant == nullptr) {
    // The main database holds the fiscal address only.
    address(1, "F", "CORPORATIVO", "FISCAL", "Blvd. Independencia", "1450", "Piso 3", "Centro", "32000",
            "Ciudad Juárez", "Juárez", "MEX", "CHIHUAHUA", std::string("N"), std::string("N"));
  } else {
    // Each plant database repeats the main database's fiscal address, then adds the plant's own
    // sites and the fiscal addresses of two other parties.
    address(1, "F", "CORPORATIVO", "FISCAL", "Blvd. Independencia", "1450", "Piso 3", "Centro", "32000",
            "Ciudad Juárez", "Juárez", "MEX", "CHIHUAHUA", std::string("N"), std::string("N"));
    // The current productive site: exterior number and bay are drawn, and its Dir_Obsoleto is NULL
    // rather than "N".
    address(1, "P", plant->shortName, std::string("PLANTA-") + plant->letter, plant->street,
            std::to_string(100 + rng.below(3900)), "Nave " + std::to_string(1 + rng.below(6)), plant->colonia,
            plant->cp, plant->city, plant->municipality, "MEX", plant->state, Null{}, std::string("S"));
    address(1, "B", plant->shortName, std::string("BODEGA-") + plant->letter,
            "Calle Industria, esquina con Calle Norte", std::to_string(10 + rng.below(900)), "", plant->colonia,
            plant->cp, plant->city, plant->municipality, "MEX", plant->state, std::string("N"), std::string("S"));
    // A second productive address with fixed street and number, marked obsolete with "S".
    address(1, "P", plant->shortName, std::string("ANTIGUA-") + plant->letter, "Av. de las Torres", "77", "",
            "Zona Industrial", plant->cp, plant->city, plant->municipality, "MEX", plant->state, std::string("S"),
            std::string("S"));
    // Fiscal addresses of clients 2 and 3; the US one has no exterior number and an empty colonia.
    address(2, "F", "", "MATRIZ", "Av. Constitución", "2001", "", "Obispado", "64060", "Monterrey", "Monterrey", "MEX",
            "NUEVO LEÓN", std::string("N"), std::string("N"));
    address(3, "F", "", "HQ", "1200 Lakeside Dr.", "", "Suite 400", "", "48326", "Auburn Hills", "Oakland", "USA",
            "MICHIGAN", std::string("N"), std::string("N"));
  }
}

// The main and each plant database get the same catalogue: Mexican entries with their own
// descriptions and units, then the US ones.
void writeTariffs(Database& db, DemoDataSummary& summary) {
  Inserter fra(db, "Ca_FArancelaria", {"Fra_Fraccion", "Pai_Clave", "Fra_Descripcion", "Med_Clave"}, summary);
  for (const Tariff& t : kTariffs)
    fra.row({std::string(t.fraccion), std::string("MEX"), std::string(t.description), std::string(t.umt)});
  for (const char* f : kUsaTariffs)
    fra.row({std::string(f), std::string("USA"), std::string("Harmonized Tariff Schedule item"), std::string("KG")});
}

// ---------------------------------------------------------------- main database

void writeMainDatabase(const fs::path& folder, Day today, const DemoSecrets& secrets, DemoRandom rng,
                       DemoDataSummary& summary, bool secondStep) {
  // A file left from an earlier run makes the Database constructor throw before anything is
  // written.
  Database db(folder / (std::string(kMainDatabase) + ".db"));
  beginLoad(db, DatabaseKind::Main);
  // With no plant, writeCompanyTables writes only the fiscal address; rng here is this function's
  // own copy.
  writeCompanyTables(db, nullptr, today, rng, summary, secondStep);
  writeTariffs(db, summary);

  Inserter usu(db, "Ca_Usuario",
               {"Usu_Login", "Usu_Nombre", "Usu_Password", "Usu_ColorRenglonActivo", "Usu_ColorRenglonAlt",
                "Usu_UsoAmbiente", "Usu_SkinIndex", "Usu_FechaPass", "Usu_ExpiraPass", "Usu_DiferenciaAsigAut",
                "Usu_DiferenciaAsigAutMN", "Usu_Email", "Usu_AvisoEntradaWEB", "Usu_SecretKey", "Usu_Activo"},
               summary);
  // One row per user in secrets, in order; the password and any secret key are stored scrambled
  // with the shared scrambleKey, not as given.
  for (const DemoUser& u : secrets.users) {
    // The last change is 10 to 400 days before today and expiry a year after it, so a change more
    // than 365 days back leaves a password already expired.
    Day changed = today.plus(-static_cast<long>(rng.between(10, 400)));
    // The "consulta" user is active with a NULL Usu_Activo instead of "S"; inactive users get "N".
    Value active =
        u.active ? (u.login == "consulta" ? Value(Null{}) : Value(std::string("S"))) : Value(std::string("N"));
    usu.row({u.login, u.name, scramblePassword(secrets.scrambleKey, u.password), 15132390LL, 16777215LL,
             std::string("W"), static_cast<long long>(rng.below(8)), changed.text(), changed.plus(365).text(), 0.5,
             10.0, u.login + "@demo.local", std::string(u.notices ? "S" : "N"),
             u.secretKey.empty() ? Value(Null{}) : Value(scramblePassword(secrets.scrambleKey, u.secretKey)), active});
  }

  // Database list: both plant entries with different balance flags, the second with a NULL
  // Cli_ConsideraVencido, plus kAbsentDatabase.
  Inserter cbd(db, "Ca_ClienteBD", {"Cli_NombreBD", "Cli_ConsideraSaldo", "Cli_ConsideraVencido"}, summary);
  cbd.row({kPlantDatabases[0], std::string("S"), std::string("N")});
  cbd.row({kPlantDatabases[1], std::string("N"), Null{}});
  cbd.row({std::string(kAbsentDatabase), std::string("S"), std::string("N")});

  // Three schema versions dated 30, 14 and 3 months before today at fixed times, the newest
  // written last.
  Inserter ver(db, "Cf_Version", {"Ve_VersionBD", "Ve_Fecha"}, summary);
  ver.row({std::string("100016.4"), today.plusMonths(-30).text(10, 15)});
  ver.row({std::string("100017.2"), today.plusMonths(-14).text(9, 0)});
  ver.row({std::string("100018.2"), today.plusMonths(-3).text(18, 40)});

  Inserter apk(db, "Cf_APIKeys",
               {"Apk_Nombre", "Apk_APIKey", "Apk_Activo", "Apk_FechaAlta", "Apk_FechaExpira", "Apk_UltimoAcceso",
                "Apk_ContadorAccesos"},
               summary);
  // Expiry follows the exact state text: "activa con vencimiento" expires in twelve months,
  // "vencida" expired 30 days ago, any other state has none. Every key but "inactiva" is marked
  // active, with a last access three days ago and a drawn access count.
  for (const DemoApiKey& k : secrets.apiKeys) {
    Value expira = Null{};
    if (k.state == "activa con vencimiento") expira = today.plusMonths(12).text(23, 59, 59);
    if (k.state == "vencida") expira = today.plus(-30).text(23, 59, 59);
    const bool used = k.state != "inactiva";
    apk.row({k.name, k.key, std::string(k.state == "inactiva" ? "N" : "S"), today.plusMonths(-18).text(12), expira,
             used ? Value(today.plus(-3).text(8, 30)) : Value(Null{}),
             used ? static_cast<long long>(rng.between(5, 5000)) : 0LL});
  }

  // Catalogue of stored queries. Cop_TipoDato: 1 texto, 2 entero, 3 fecha;
  // Cop_TipoObjeto: 1 caja de texto, 2 selector de fecha.
  Inserter clr(db, "Cf_ReporteClasif", {"ClR_Consecutivo", "ClR_Descripcion", "ClR_FormaTag"}, summary);
  // Classifications 1 to 3 carry tag 53, 4 carries 0 and 5 carries 45; queries and reports below
  // point at them by id.
  clr.row({1LL, std::string("Comercio exterior"), 53LL});
  clr.row({2LL, std::string("Inventarios y saldos"), 53LL});
  clr.row({3LL, std::string("Catálogos"), 53LL});
  clr.row({4LL, std::string("Uso interno"), 0LL});
  clr.row({5LL, std::string("Reportes de periodo"), 45LL});

  Inserter cos(db, "Ca_Consulta",
               {"Cos_Consecutivo", "Cos_Nombre", "Cos_Comentario", "Cos_SQL", "Cos_FormaTag", "ClR_ReporteClasif",
                "Cos_MultiBD"},
               summary);
  Inserter cop(db, "Ca_ConsultaParam",
               {"Cos_Consecutivo", "Cop_NombreParametro", "Cop_TipoDato", "Cop_TipoObjeto", "Cop_DescripcionParametro",
                "Cop_Orden"},
               summary);
  // Query 1 keeps the @NOMBREBD placeholder, while the others name kPlantDatabases[0] directly, in
  // brackets, with the .dbo. prefix.
  const std::string norte = "[" + kPlantDatabases[0] + "]";
  cos.row({1LL, std::string("Fracciones arancelarias de México"), std::string("Catálogo de fracciones, sin parámetros"),
           std::string("SELECT Fra_Fraccion, Fra_Descripcion, Med_Clave\r\nFROM @NOMBREBD.dbo.Ca_FArancelaria\r\n"
                       "WHERE Pai_Clave = 'MEX'\r\nORDER BY Fra_Fraccion"),
           53LL, 3LL, std::string("N")});
  cos.row({2LL, std::string("Pedimentos de importación por fecha de pago"),
           std::string("Planta Norte; periodo de pago entre dos fechas"),
           std::string("SELECT Adu_AduanaSecc + '-' + AgP_Patente + '-' + Pim_Folio AS Pedimento,\r\n"
                       "       ClP_Clave, Pim_FechaPago, Pim_FechaEntrada\r\n"
                       "FROM " +
                       norte +
                       ".dbo.Di_Pedimento\r\n"
                       "WHERE Pim_FechaPago >= @FechaIni AND Pim_FechaPago <= @FechaFin\r\n"
                       "  AND Pim_Estatus NOT IN ('R','D')\r\n"
                       "ORDER BY Pim_FechaPago, Pim_Folio"),
           53LL, 1LL, std::string("N")});
  // The SQL uses @FechaIni and @FechaFin, but the parameter rows name them without the @, as data
  // type 3 and object type 2 in the coding stated above.
  cop.row({2LL, std::string("FechaIni"), 3LL, 2LL, std::string("Fecha de pago inicial (aaaa-mm-dd)"), 1LL});
  cop.row({2LL, std::string("FechaFin"), 3LL, 2LL, std::string("Fecha de pago final (aaaa-mm-dd)"), 2LL});
  cos.row({3LL, std::string("Saldos por número de parte"), std::string("Planta Norte; saldos abiertos de una parte"),
           std::string("SELECT d.Pid_NoParte, s.Psa_Saldo, s.Psa_FechaEntrada, s.Psa_FechaVencimiento "
                       "FROM " +
                       norte +
                       ".dbo.Di_PedimentoSaldo s "
                       "INNER JOIN " +
                       norte +
                       ".dbo.Di_PedimentoDet d ON d.Pid_Consecutivo = s.Pid_Consecutivo "
                       "WHERE d.Pid_NoParte = @NoParte AND s.Psa_Saldo > 0 ORDER BY s.Psa_FechaVencimiento"),
           53LL, 2LL, std::string("N")});
  // Query 3's single parameter, a text value in a text box.
  cop.row({3LL, std::string("NoParte"), 1LL, 1LL, std::string("Número de parte"), 1LL});
  // Query 4 starts with WITH rather than SELECT, and query 5 below is an EXEC; both carry tag 53
  // like queries 1 to 3.
  cos.row({4LL, std::string("Exportaciones por mes"),
           std::string("Planta Norte; consulta con expresión de tabla común"),
           std::string("WITH Mensual AS (SELECT YEAR(Pex_FechaPago) AS Anio, MONTH(Pex_FechaPago) AS Mes "
                       "FROM " +
                       norte +
                       ".dbo.De_Pedimento WHERE Pex_Estatus NOT IN ('R','D')) "
                       "SELECT Anio, Mes, COUNT(*) AS Pedimentos FROM Mensual GROUP BY Anio, Mes ORDER BY Anio, Mes"),
           53LL, 1LL, std::string("N")});
  cos.row({5LL, std::string("Preparar tabla de descargas de un usuario"),
           std::string("Ejecuta el procedimiento que deja vacía la tabla de trabajo de descargas del usuario"),
           std::string("EXEC TR_GeneraTransSATDescargaTabla @Usuario"), 53LL, 2LL, std::string("N")});
  cop.row({5LL, std::string("Usuario"), 1LL, 1LL, std::string("Usuario (Usu_Login)"), 1LL});
  // By its own comment text query 6 holds a modifying statement, and query 7 carries tag 0 instead
  // of 53.
  cos.row({6LL, std::string("Depurar llaves vencidas"),
           std::string("No se ejecuta por la API: contiene una instrucción de modificación"),
           std::string("DELETE FROM Cf_APIKeys WHERE Apk_FechaExpira < GETDATE()"), 53LL, 4LL, std::string("N")});
  cos.row({7LL, std::string("Bases de datos de cliente"), std::string("Fuera de la API (etiqueta distinta de 53)"),
           std::string("SELECT Cli_NombreBD, Cli_ConsideraSaldo FROM Ca_ClienteBD"), 0LL, 4LL, std::string("N")});

  // Rep_Plantilla stores the template text itself, fetched from demoReportTemplate by file name.
  Inserter rep(
      db, "Cf_Reporte",
      {"Rep_Consecutivo", "Rep_NombreRpt", "Rep_Descripcion", "ClR_ReporteClasif", "Rep_Plantilla", "Rep_FormaTag"},
      summary);
  Inserter rer(db, "Cf_ReporteParametro",
               {"Rep_Consecutivo", "ReR_NombreParametro", "ReR_TipoDato", "ReR_TipoObjeto", "ReR_ParametroEtiqueta",
                "ReR_qryParamSQL", "ReR_Orden"},
               summary);
  const char* const reports[][2] = {
      {"RepEntradasTempxPeriodo.fr3", "Entradas de mercancías importadas temporalmente por periodo"},
      {"RepSalidasTempxPeriodo.fr3", "Salidas de mercancías importadas temporalmente por periodo"},
      {"RepSaldoImpTempxPeriodo.fr3", "Saldos de mercancías importadas temporalmente por periodo"}};
  long long repId = 1;
  // Reports get ids 1, 2, 3 in list order, classification 5, tag 45 and two date parameters with
  // no lookup SQL.
  for (auto& r : reports) {
    rep.row({repId, std::string(r[0]), std::string(r[1]), 5LL, demoReportTemplate(r[0]), 45LL});
    rer.row({repId, std::string("FechaIni"), 3LL, 2LL, std::string("Fecha inicial"), Null{}, 1LL});
    rer.row({repId, std::string("FechaFin"), 3LL, 2LL, std::string("Fecha final"), Null{}, 2LL});
    ++repId;
  }
  // Builds the main database's indexes and commits everything written since beginLoad.
  endLoad(db, DatabaseKind::Main);
}

// ---------------------------------------------------------------- plant databases

struct ImportKey {
  // A declaration key with its drawing weight; newKey is only set on R1 entries. Imports and
  // exports both use this type.
  const char* key;
  const char* newKey;  // for R1
  double weight;
};

// Writes one plant database. write fixes the order: company and tariff tables, then parts, whose
// parts_ and byType_ the BOMs and declaration lines draw from, then imports and exports. Every
// draw comes from the single rng_ copy in that order, so adding or moving a draw changes every
// value after it. The folio sequence is shared by imports and exports.
class PlantWriter {
 public:
  // The odd line goes to exports: a budget of 1001 gives 500 import and 501 export lines. db_ is
  // built first and throws if the plant's file exists.
  PlantWriter(const fs::path& folder, const Plant& plant, Day today, long lineBudget, DemoRandom rng,
              DemoDataSummary& summary, std::ostream* progress)
      : db_(folder / (plant.database + ".db")),
        plant_(plant),
        today_(today),
        rng_(rng),
        summary_(summary),
        progress_(progress),
        importBudget_(lineBudget / 2),
        exportBudget_(lineBudget - lineBudget / 2) {}

  void write() {
    beginLoad(db_, DatabaseKind::Client);
    writeCompanyTables(db_, &plant_, today_, rng_, summary_);
    writeTariffs(db_, summary_);
    // Must come before writeBoms and the declarations, which pick parts through byType_.
    writeParts();
    writeBoms();
    writeImports();
    writeExports();
    // Indexes on a large file take a while, so a line is printed before endLoad when a stream was
    // given.
    if (progress_) *progress_ << plant_.database << ": creando índices..." << std::endl;
    endLoad(db_, DatabaseKind::Client);
  }

 private:
  // Payment days lean towards the recent past: the default periods of the
  // screens (the last month, the last five years) then always show data.
  // A key drawn with the probability of its weight.
  template <class Keys>
  const ImportKey* pickWeighted(const Keys& keys, double totalWeight) {
    // Draws w up to the total and walks the keys subtracting weights until w falls inside one.
    // With the import weights (total 101), w = 50 passes IN (46), leaving 4, which lands in V1
    // (15). The first key is returned if w is not below the sum.
    double w = rng_.real(0, totalWeight);
    for (const ImportKey& c : keys) {
      if (w < c.weight) return &c;
      w -= c.weight;
    }
    return &keys[0];
  }

  // A declaration to write: its key (and the new key of a rectification R1),
  // its status and its equipment mark (1 'S', 0 'N', -1 NULL).
  struct DeclarationSpec {
    std::string key, newKey, status;
    int equipment;
  };
  // The declarations of one kind, in the order they are written: every fixed
  // one first (each key the screens and reports tell apart), paid between
  // `fixedDaysBack` and 25 days ago, so that the default periods show it;
  // then keys drawn by weight, mostly in force, with the equipment mark that
  // `equipmentOf` draws for the key, paid within the last 54 months.
  template <class Keys>
  struct DeclarationDraw {
    // References to the caller's fixed list and weight array, which must outlive the draw; next
    // counts the fixed declarations already handed out.
    const std::vector<DeclarationSpec>& fixed;
    const Keys& weights;
    long fixedDaysBack;
    std::function<int(const DeclarationSpec&)> equipmentOf;
    std::size_t next = 0;
    // Negative until the first weighted draw, when nextDeclaration sums the weights once and keeps
    // the total.
    double totalWeight = -1;
  };
  template <class Keys>
  std::pair<DeclarationSpec, Day> nextDeclaration(DeclarationDraw<Keys>& draw) {
    // Fixed declarations come in list order, each paid fixedDaysBack to 25 days before today; the
    // caller stops when its line budget runs out, so a small budget can end before the whole fixed
    // list is written.
    if (draw.next < draw.fixed.size())
      return {draw.fixed[draw.next++], today_.plus(-static_cast<long>(rng_.between(draw.fixedDaysBack, 25)))};
    if (draw.totalWeight < 0) {
      draw.totalWeight = 0;
      for (const ImportKey& k : draw.weights) draw.totalWeight += k.weight;
    }
    DeclarationSpec s;
    const ImportKey* k = pickWeighted(draw.weights, draw.totalWeight);
    s.key = k->key;
    s.newKey = k->newKey;
    const double r = rng_.unit();
    // About 2% "D", 2% "R" and the rest "A", all from one uniform draw.
    s.status = r < 0.02 ? "D" : r < 0.04 ? "R" : "A";
    // Called after key, newKey and status are set, so the caller's rule can look at any of them.
    s.equipment = draw.equipmentOf(s);
    return {s, recentDay(54 * 30)};
  }

  // Squaring the uniform draw pulls days towards today: u = 0.5 gives 0.25 × 1620 = 405 days back
  // in the 54-month window, and half of all draws fall in the most recent quarter of it.
  Day recentDay(long maxDaysBack) {
    double u = rng_.unit();
    return today_.plus(-static_cast<long>(u * u * static_cast<double>(maxDaysBack)));
  }

  // Keeps rectification and departure dates, which are built by adding days, on or before today.
  Day notAfterToday(Day d) const { return d.n > today_.n ? today_ : d; }
  // The payment of a rectification comes some days after the original's.
  Day rectificationDay(Day pago) { return notAfterToday(pago.plus(static_cast<long>(rng_.between(1, 20)))); }

  // Starts from the template's Spanish text, adds a model (about 25%) or version (about 10%)
  // suffix, then for some parts an embedded line break: "\r\n" for about 4% and a bare "\n" for
  // about 2%, so descriptions hold both line-ending styles.
  std::string describe(const PartTemplate& t) {
    std::string d = t.descripcion;
    double r = rng_.unit();
    if (r < 0.25)
      d += ", modelo " + std::string(1, static_cast<char>('A' + rng_.below(26))) +
           std::to_string(rng_.between(100, 999));
    else if (r < 0.35)
      d += " (versión " + std::to_string(rng_.between(2, 9)) + ")";
    r = rng_.unit();
    if (r < 0.04)
      d += "\r\nUso exclusivo en línea de ensamble";
    else if (r < 0.06)
      d += "\nRevisión de ingeniería pendiente";
    return d;
  }

  // Ids run on from 1 without gaps in kTypeCounts order, so the first PT part is id 1 and the
  // untyped part written last is id 222.
  void writeParts() {
    Inserter par(db_, "Ca_Parte",
                 {"Par_Consecutivo", "Par_NoParte", "Par_DescripcionEsp", "Par_Descripcion", "Tim_Clave", "Med_Clave",
                  "Par_Activo", "Par_PesoUnitario"},
                 summary_);
    Inserter paf(db_, "Ca_ParteFraccion", {"Par_Consecutivo", "Fra_Fraccion", "Pai_Clave", "Tfr_Clave"}, summary_);
    long long id = 1;
    for (const TypeCount& tc : kTypeCounts) {
      std::vector<const PartTemplate*> templates;
      for (const PartTemplate& t : kPartTemplates)
        if (std::string(tc.tim) == t.tim) templates.push_back(&t);
      for (int i = 0; i < tc.count; ++i) {
        // Cycles through the type's templates: the seven PT templates repeat every seven parts
        // over the 40 products.
        const PartTemplate& t = *templates[i % templates.size()];
        Part p;
        p.id = id++;
        // Numbers step by 37 plus a drawn offset and are padded to five digits; finished products
        // add the plant letter. For example the third PT part (i = 2) with offset 7 is
        // "ARN-10081-" plus the letter.
        p.number = tc.prefix + pad(10000 + i * 37 + rng_.below(30), 5) +
                   (tc.tim == std::string("PT") ? "-" + std::string(1, plant_.letter) : "");
        p.descripcion = describe(t);
        p.tim = t.tim;
        p.unit = t.unit;
        // The weight varies around the template's; Par_PesoUnitario stores it rounded to three
        // decimals, while quantities uses the unrounded value.
        p.kgPerUnit = t.kgPerUnit * rng_.real(0.8, 1.2);
        p.tariff = t.tariff;
        const double r = rng_.unit();
        // About 85% "S", 10% "N" and 5% NULL.
        Value active = r < 0.85 ? Value(std::string("S")) : r < 0.95 ? Value(std::string("N")) : Value(Null{});
        par.row(
            {p.id, p.number, p.descripcion, std::string(t.description), p.tim, p.unit, active, round3(p.kgPerUnit)});
        const double c = rng_.unit();
        // About 3% of parts get no Mexican "No Aplica" row.
        p.classified = c >= 0.03;
        if (p.classified) {
          paf.row({p.id, std::string(kTariffs[p.tariff].fraccion), std::string("MEX"), std::string("No Aplica")});
          // Above 0.95, about 5% of parts, a second Mexican row takes the next kTariffs entry,
          // wrapping after the last.
          if (c > 0.95) {
            // A second Mexican classification: the catalogue shows one row per classification.
            paf.row({p.id, std::string(kTariffs[(p.tariff + 1) % std::size(kTariffs)].fraccion), std::string("MEX"),
                     std::string("No Aplica")});
          }
        }
        // Drawn independently of the rows above: about 30% of parts get a US classification and
        // about 10% a PROSEC row with the main Mexican classification.
        if (rng_.chance(0.3))
          paf.row({p.id, std::string(kUsaTariffs[rng_.below(std::size(kUsaTariffs))]), std::string("USA"),
                   std::string("No Aplica")});
        if (rng_.chance(0.1))
          paf.row({p.id, std::string(kTariffs[p.tariff].fraccion), std::string("MEX"), std::string("PROSEC")});
        parts_.push_back(p);
        // byType_ holds positions in parts_, not ids; they stay valid because parts_ only grows
        // here.
        byType_[p.tim].push_back(parts_.size() - 1);
      }
    }
    // One part without a type: listed neither as product nor as material.
    Part p{id++, "SINTIPO-0001", "Parte sin tipo asignado", "", "PZA", 0.1, 5, true};
    // The untyped part is written with NULL English description and type but is kept out of parts_
    // and byType_, so no BOM or declaration line uses it.
    par.row({p.id, p.number, p.descripcion, Null{}, Null{}, p.unit, std::string("S"), 0.1});
  }

  // Chooses evenly over the union of the listed types' parts, a type listed twice counting twice.
  // For the imports' {"MP","MP","MP","EMP","SUB","REF"} the total is 3×110 + 10 + 25 + 8 = 373, so
  // a raw material comes up 330 times in 373.
  const Part& pickPart(std::initializer_list<const char*> types) {
    size_t total = 0;
    for (const char* t : types) total += byType_[t].size();
    size_t k = rng_.below(total);
    for (const char* t : types) {
      const auto& list = byType_[t];
      if (k < list.size()) return parts_[list[k]];
      k -= list.size();
    }
    // Reached only if the index runs past every list, in which case the first part is returned.
    return parts_.front();
  }

  // BOMs start on the first of the month 60 months before today; subassemblies come first, then
  // finished products, bomId counting across both.
  void writeBoms() {
    Inserter bom(db_, "Ca_Bom",
                 {"Bom_Consecutivo", "Par_Consecutivo", "Bom_FechaIni", "Bom_FechaFin", "Bom_Unitario", "Bom_Activo"},
                 summary_);
    Inserter det(db_, "Ca_BomDet",
                 {"Bom_Consecutivo", "Par_ConsecutivoComp", "Bod_Cantidad", "Med_Descarga", "Bod_FactorConv",
                  "Bod_PorcDesperdicio", "Bod_PorcMerma", "Bod_NoPartexDesviacion"},
                 summary_);
    long long bomId = 1;
    const Day start = today_.plusMonths(-60).firstOfMonth();
    // Writes one component line with a quantity drawn by unit: 0.2–6 for metres, 0.01–2.5 for
    // kilograms, a whole 1–24 otherwise.
    auto component = [&](long long bomNo, const Part& c) {
      double qty;
      const char* unit = c.unit.c_str();
      double factor = 1.0;
      if (c.unit == "M")
        qty = round3(rng_.real(0.2, 6.0));
      else if (c.unit == "KG")
        qty = round3(rng_.real(0.01, 2.5));
      else
        qty = static_cast<double>(rng_.between(1, 24));
      // About a quarter of metre and kilogram components switch to a smaller unit: 2.345 M becomes
      // 235 CM with factor 0.01, 0.5 KG becomes 500 G with factor 0.001. Piece components keep
      // their unit whatever the draw.
      if (rng_.chance(0.25)) {
        // Quantity stated in a smaller unit, converted to the component's unit.
        if (c.unit == "M") {
          unit = "CM";
          factor = 0.01;
          qty = std::round(qty * 100.0);
        } else if (c.unit == "KG") {
          unit = "G";
          factor = 0.001;
          qty = std::round(qty * 1000.0);
        }
      }
      std::string deviation;
      // About 5% name a deviation part, the component's number with "-DESV" appended; the rest
      // store NULL.
      if (rng_.chance(0.05)) deviation = c.number, deviation += "-DESV";
      det.row({bomNo, c.id, qty, std::string(unit), factor, round2(rng_.real(0, 3)), round2(rng_.real(0, 1.5)),
               deviation.empty() ? Value(Null{}) : Value(deviation)});
    };
    // Subassemblies: raw materials, and for some a later subassembly (three levels).
    const auto& subs = byType_["SUB"];
    // Each subassembly gets one open-ended active BOM with 2 to 4 raw materials.
    for (size_t i = 0; i < subs.size(); ++i) {
      const Part& s = parts_[subs[i]];
      bom.row({bomId, s.id, start.text(), Null{}, std::string("S"), std::string("S")});
      for (int k = 0, n = static_cast<int>(rng_.between(2, 4)); k < n; ++k) component(bomId, pickPart({"MP"}));
      // Every fourth subassembly (i = 0, 4, 8, ...) except the last also takes a subassembly from
      // later in the list, never itself or an earlier one, so the chain has no cycles; with 25
      // subassemblies, i = 0 chooses among positions 1 to 24.
      if (i + 1 < subs.size() && i % 4 == 0) component(bomId, parts_[subs[i + 1 + rng_.below(subs.size() - i - 1)]]);
      ++bomId;
    }
    for (size_t idx : byType_["PT"]) {
      const Part& p = parts_[idx];
      Day from = start;
      // About 20% of products also get a closed, inactive BOM from the start up to the day before
      // the change twelve months ago; the current BOM starts on the change day, so the two periods
      // meet without overlap.
      if (rng_.chance(0.2)) {
        // An earlier version, replaced a year ago.
        Day change = today_.plusMonths(-12);
        bom.row({bomId, p.id, from.text(), change.plus(-1).text(), std::string("S"), std::string("N")});
        for (int k = 0, n = static_cast<int>(rng_.between(3, 5)); k < n; ++k) component(bomId, pickPart({"MP"}));
        ++bomId;
        from = change;
      }
      bom.row({bomId, p.id, from.text(), Null{}, std::string("S"), std::string("S")});
      // The current BOM has 1–2 subassemblies, 3–6 raw materials and, for about 70% of products,
      // one packaging component.
      for (int k = 0, n = static_cast<int>(rng_.between(1, 2)); k < n; ++k) component(bomId, pickPart({"SUB"}));
      for (int k = 0, n = static_cast<int>(rng_.between(3, 6)); k < n; ++k) component(bomId, pickPart({"MP"}));
      if (rng_.chance(0.7)) component(bomId, pickPart({"EMP"}));
      ++bomId;
    }
  }

  // qty is in the part's own unit, umc in the commercial unit unitCom and umt in the tariff unit
  // unitUmt.
  struct LineQuantities {
    double qty, umc, umt;
    std::string unitCom, unitUmt;
  };

  // Equipment lines take 1–4 pieces; otherwise the range depends on the part's unit: 50–20000
  // pieces, 300–60000 metres to two decimals, or 20–8000 to three decimals.
  LineQuantities quantities(const Part& p, bool equipment) {
    LineQuantities q;
    if (equipment)
      q.qty = static_cast<double>(rng_.between(1, 4));
    else if (p.unit == "PZA")
      q.qty = static_cast<double>(rng_.between(50, 20000));
    else if (p.unit == "M")
      q.qty = round2(rng_.real(300, 60000));
    else
      q.qty = round3(rng_.real(20, 8000));
    q.unitCom = p.unit;
    q.umc = q.qty;
    // About 15% of non-equipment piece lines are stated commercially in thousands: 12000 PZA
    // becomes 12 MIL.
    if (!equipment && p.unit == "PZA" && rng_.chance(0.15)) {
      q.unitCom = "MIL";
      q.umc = round3(q.qty / 1000.0);
    }
    const Tariff& t = kTariffs[p.tariff];
    q.unitUmt = t.umt;
    // A kilogram tariff unit converts other units by the part's weight, e.g. 1000 M of wire at
    // 0.012 kg/m is 12 KG; otherwise the tariff quantity equals qty.
    q.umt = (std::string(t.umt) == "KG" && p.unit != "KG") ? round3(q.qty * p.kgPerUnit) : q.qty;
    return q;
  }

  // CONT is not among these, so the import loop adds container lines separately when writing
  // serial rows.
  static bool isEquipmentType(const std::string& tim) { return tim == "EQ" || tim == "MAQ" || tim == "HERR"; }

  // Prints only when the running total crosses a multiple of 100000: going from 99995 to 100003
  // prints 100000 against the plant's whole budget.
  void progressTick(long lines) {
    linesDone_ += lines;
    if (progress_ && linesDone_ / 100000 != (linesDone_ - lines) / 100000)
      *progress_ << plant_.database << ": " << (linesDone_ / 100000) * 100000 << " de " << importBudget_ + exportBudget_
                 << " partidas" << std::endl;
  }

  // The payment year's last digit followed by a six-digit sequence shared by this plant's imports
  // and exports, e.g. a 2024 payment with sequence 42 gives "4000042".
  std::string folio(Day pago) { return std::to_string(pago.year() % 10) + pad(++folioSeq_, 6); }

  // Writes import declarations until exactly importBudget_ lines exist: the fixed list first, then
  // weighted draws, each with its lines, serial rows for equipment and containers, and balance
  // rows for temporary imports.
  void writeImports() {
    Inserter ped(db_, "Di_Pedimento",
                 {"Pim_Consecutivo", "Adu_AduanaSecc", "AgP_Patente", "Pim_Folio", "ClP_Clave", "ClP_PedR1Nvo",
                  "Reg_Clave", "Pim_FechaEntrada", "Pim_FechaPago", "Pim_FechaPagoR1", "Pim_Estatus", "Pim_Equipo",
                  "Pim_TipoCambio", "Pim_Observaciones"},
                 summary_);
    Inserter det(db_, "Di_PedimentoDet",
                 {"Pid_Consecutivo", "Pim_Consecutivo", "Pid_Secuencia", "FIm_Folio", "Par_Consecutivo", "Pid_NoParte",
                  "Pid_Descripcion", "Pid_Cantidad", "Med_Clave", "Pid_CantidadUMC", "Med_Comercial", "Pid_CantidadUMT",
                  "Med_Fraccion", "Pid_CantidadSaldo", "Fra_Fraccion", "Pid_ValorDolares"},
                 summary_);
    Inserter cont(db_, "Di_PedimentoCont", {"Pid_Consecutivo", "Pie_Marca", "Pie_Modelo", "Pie_Serie"}, summary_);
    Inserter sal(db_, "Di_PedimentoSaldo",
                 {"Pid_Consecutivo", "Par_Consecutivo", "Psa_CantidadOriginal", "Psa_Saldo", "Psa_FechaEntrada",
                  "Psa_FechaVencimiento"},
                 summary_);

    // Every key the screens and reports tell apart, recent enough to fall in
    // the default periods, then random declarations until the budget is spent.
    const std::vector<DeclarationSpec> fixed = {
        {"IN", "", "A", 0},   {"IN", "", "A", -1},  {"A1", "", "A", 0},   {"V1", "", "A", 1},   {"V1", "", "A", 0},
        {"R1", "IN", "A", 0}, {"R1", "F4", "A", 0}, {"R1", "H3", "A", 0}, {"R1", "V1", "A", 1}, {"R1", "F5", "A", 0},
        {"F4", "", "A", 0},   {"AV", "", "A", 0},   {"F5", "", "A", 0},   {"AF", "", "A", 1},   {"AF", "", "A", 0},
        {"H3", "", "A", 0},   {"A6", "", "A", 0},   {"I1", "", "A", 0},   {"BM", "", "A", 0},   {"G9", "", "A", 0},
        {"M4", "", "A", 0},   {"BO", "", "A", 0},   {"C1", "", "A", 0},   {"A3", "", "A", 0},   {"CN", "", "A", 0},
        {"P1", "", "A", 0},   {"D1", "", "A", 0},   {"K1", "", "A", 0},   {"TR", "", "A", 0},   {"CF", "", "A", 0},
        {"IN", "", "R", 0},   {"IN", "", "D", 0},   {"V1", "", "D", 1}};
    // Relative weights summing to 101, so IN is drawn about 46 times in 101.
    const ImportKey weights[] = {{"IN", "", 46},  {"V1", "", 15}, {"A1", "", 8}, {"R1", "IN", 5}, {"R1", "V1", 2},
                                 {"R1", "F4", 1}, {"AF", "", 5},  {"F4", "", 4}, {"AV", "", 4},   {"F5", "", 3},
                                 {"H3", "", 3},   {"A6", "", 2},  {"I1", "", 1}, {"BM", "", 1},   {"G9", "", 1}};
    // Fixed import dates fall 3 to 25 days back. AF (by its own key) always has the equipment
    // mark; V1 and R1 into V1 have it 30% of the time; other keys get NULL 30% of the time and "N"
    // otherwise.
    DeclarationDraw<decltype(weights)> draw{fixed, weights, 3, [this](const DeclarationSpec& s) {
                                              return s.key == "AF" ? 1
                                                     : (s.key == "V1" || s.newKey == "V1")
                                                         ? (rng_.chance(0.3) ? 1 : 0)
                                                         : (rng_.chance(0.3) ? -1 : 0);
                                            }};

    long long pimId = 0, pidId = 0;
    // Each declaration takes its lines from remaining and the last is cut to what is left, so the
    // plant ends with exactly importBudget_ import lines.
    long remaining = importBudget_;
    while (remaining > 0) {
      const auto [s, pago] = nextDeclaration(draw);
      // A rectification R1 behaves as the key it rectifies into, so its lines, regime and balances
      // follow newKey.
      const std::string effective = s.key == "R1" ? s.newKey : s.key;
      // The mark counts only when it is 1; AF, F5 and A6 carry equipment lines whatever the mark.
      const bool equipmentLines = s.equipment == 1 || effective == "AF" || effective == "F5" || effective == "A6";
      const bool containers = effective == "H3";
      // Only status "A" with effective IN, AF or a V1 without the equipment mark leaves balances;
      // every other key or status writes none.
      const bool temporary =
          s.status == "A" && (effective == "IN" || (effective == "V1" && s.equipment != 1) || effective == "AF");
      const long lines = std::min<long>(remaining, equipmentLines ? rng_.between(1, 3) : rng_.between(1, 9));
      remaining -= lines;

      // Entry is 0–2 days before payment, and payments here are never after today, so entries
      // aren't either.
      const Day entrada = pago.plus(-static_cast<long>(rng_.between(0, 2)));
      // Only R1 rows get a second payment date, 1–20 days after the first and clamped to today.
      const Value pagoR1 = s.key == "R1" ? Value(rectificationDay(pago).text()) : Value(Null{});
      const int customs = static_cast<int>(rng_.below(2));
      ++pimId;
      // Regime IMD for effective A1 and I1, ITR for AF, ITE for every other key; the exchange rate
      // is drawn between 16.8 and 20.5 and about 10% of declarations carry an observation.
      ped.row({pimId, std::string(plant_.importCustoms[customs]), std::string(plant_.patents[rng_.below(2)]),
               folio(pago), s.key, s.key == "R1" ? Value(s.newKey) : Value(Null{}),
               std::string(effective == "A1" || effective == "I1" ? "IMD"
                           : effective == "AF"                    ? "ITR"
                                                                  : "ITE"),
               entrada.text(static_cast<int>(rng_.between(6, 20)), static_cast<int>(rng_.below(60))), pago.text(),
               pagoR1, s.status,
               s.equipment == 1   ? Value(std::string("S"))
               : s.equipment == 0 ? Value(std::string("N"))
                                  : Value(Null{}),
               round3(rng_.real(16.8, 20.5)),
               rng_.chance(0.1) ? Value(std::string("Mercancía revisada en segundo reconocimiento, sin incidencias"))
                                : Value(Null{})});
      for (long l = 0; l < lines; ++l) {
        // H3 declarations take only CONT parts, equipment ones EQ, MAQ or HERR, and the rest
        // favour raw materials through the tripled MP entry.
        const Part& p = containers       ? pickPart({"CONT"})
                        : equipmentLines ? pickPart({"EQ", "MAQ", "HERR"})
                                         : pickPart({"MP", "MP", "MP", "EMP", "SUB", "REF"});
        const LineQuantities q = quantities(p, equipmentLines || containers);
        double saldoQty = q.qty;
        if (rng_.chance(0.01)) saldoQty = 0;  // the balance formula treats a zero quantity as 1
        ++pidId;
        // Dollar value is qty times 0.05–3, times 4000 on equipment lines; the invoice folio is
        // "INV-" with a six-digit number from 100000 up.
        det.row({pidId, pimId, static_cast<long long>(l + 1),
                 "INV-" + pad(static_cast<long long>(rng_.below(900000)) + 100000, 6), p.id, p.number, p.descripcion,
                 q.qty, p.unit, q.umc, q.unitCom, q.umt, q.unitUmt, saldoQty, std::string(kTariffs[p.tariff].fraccion),
                 round2(q.qty * rng_.real(0.05, 3.0) * (equipmentLines ? 4000 : 1))});
        // One serial row per container line, 1–3 per equipment line; about 5% of import serials
        // end in ", lote 2", so a serial field can hold a comma.
        if (isEquipmentType(p.tim) || containers) {
          for (long k = 0, n = containers ? 1 : rng_.between(1, 3); k < n; ++k)
            cont.row(
                {pidId, std::string(kBrands[rng_.below(std::size(kBrands))]),
                 std::string(1, static_cast<char>('A' + rng_.below(26))) + "X-" +
                     std::to_string(rng_.between(100, 9999)),
                 "SN" + pad(static_cast<long long>(rng_.below(100000000)), 8) + (rng_.chance(0.05) ? ", lote 2" : "")});
        }
        if (temporary) {
          const double age = static_cast<double>(today_.n - entrada.n);
          // Consumption grows by about a third per 100 days of age plus noise of −0.2 to +0.3,
          // kept between 0 and 1: entered 150 days ago with noise 0.1 gives 0.6 consumed, leaving
          // 40% of the quantity.
          double consumed = std::min(1.0, age / 300.0 + rng_.real(-0.2, 0.3));
          if (consumed < 0) consumed = 0;
          // Some lines keep a remainder that nothing discharged: open balances
          // past their expiry, which the balances report leaves out.
          if (rng_.chance(0.1)) consumed = std::min(consumed, rng_.real(0.3, 0.9));
          // Built from saldoQty, so a line whose saldo quantity was set to 0 gets original and
          // balance 0.
          const double saldo = std::max(0.0, round3(saldoQty * (1.0 - consumed)));
          // AF balances expire after 120 months or, half the time, never; the others expire 18
          // months after entry.
          Value vence = effective == "AF" ? (rng_.chance(0.5) ? Value(Null{}) : Value(entrada.plusMonths(120).text()))
                                          : Value(entrada.plusMonths(18).text());
          sal.row({pidId, p.id, saldoQty, saldo, entrada.text(), vence});
        }
      }
      // Progress counts lines once the whole declaration is written.
      progressTick(lines);
    }
  }

  // Writes export declarations until exactly exportBudget_ lines exist, each with tax rows, one or
  // two invoices and invoice lines, then the CTM invoices that have no declaration.
  void writeExports() {
    Inserter ped(
        db_, "De_Pedimento",
        {"Pex_Consecutivo", "Adu_AduanaSecc", "AgP_Patente", "Pex_Folio", "ClP_Clave", "ClP_PedR1Nvo", "Reg_Clave",
         "Pex_FechaSalida", "Pex_FechaPago", "Pex_FechaPagoR1", "Pex_Estatus", "Pex_Equipo", "Pex_TipoCambio"},
        summary_);
    Inserter det(db_, "De_PedimentoDet",
                 {"Ped_Consecutivo", "Pex_Consecutivo", "Ped_Secuencia", "Par_Consecutivo", "Ped_NoParte",
                  "Ped_Descripcion", "Ped_Cantidad", "Med_Clave", "Ped_CantidadUMC", "Med_Comercial", "Ped_CantidadUMT",
                  "Med_Fraccion", "Fra_Fraccion", "Ped_ValorDolares"},
                 summary_);
    Inserter cont(db_, "De_PedimentoCont", {"Ped_Consecutivo", "Pee_Marca", "Pee_Modelo", "Pee_Serie"}, summary_);
    Inserter tax(db_, "De_PedimentoContrib", {"Pex_Consecutivo", "Con_ClaveAbrevia", "Pet_FormaPago", "Pet_PagoTotMN"},
                 summary_);
    Inserter fac(db_, "De_Factura",
                 {"Fex_Consecutivo", "Fex_Folio", "Fex_Fecha", "ClP_Clave", "Pex_Consecutivo", "Adu_AduanaSecc",
                  "AgP_Patente", "Cli_ConsecutivoDestino", "Fex_TipoExportacion"},
                 summary_);
    Inserter fed(db_, "De_FacturaDet",
                 {"Fed_Consecutivo", "Fex_Consecutivo", "Fed_SecuenciaFact", "Par_Consecutivo", "Fed_NoParte",
                  "Fed_DescripcionEsp", "Fed_Cantidad", "Med_Clave", "Med_Comercial", "Fed_FactConvCom", "Med_ExpMX",
                  "Fed_FactConvMx", "Fra_ExpMX", "Ped_Consecutivo", "Fed_PrecioUnitario"},
                 summary_);
    // invoiceLine writes through these pointers, so it may only run between here and the reset at
    // the end of this method, while fac and fed exist.
    facInserter_ = &fac;
    fedInserter_ = &fed;

    const std::vector<DeclarationSpec> fixed = {
        {"RT", "", "A", 0}, {"RT", "", "A", -1}, {"J1", "", "A", 0},   {"V1", "", "A", 1},   {"V1", "", "A", 0},
        {"H1", "", "A", 1}, {"RT", "", "A", 1},  {"R1", "RT", "A", 0}, {"R1", "H1", "A", 1}, {"R1", "BM", "A", 0},
        {"A1", "", "A", 0}, {"BM", "", "A", 0},  {"RT", "", "R", 0},   {"RT", "", "D", 0},   {"H1", "", "D", 1}};
    // Weights summing to 95; the fixed export list is paid 2 to 25 days back.
    const ImportKey weights[] = {{"RT", "", 45},  {"J1", "", 20}, {"V1", "", 12}, {"R1", "RT", 5}, {"R1", "J1", 2},
                                 {"R1", "H1", 1}, {"H1", "", 4},  {"A1", "", 4},  {"BM", "", 2}};
    // Exports judge the mark on the effective key: H1 always equipment, V1 30% of the time, RT
    // about 3%, and otherwise NULL 30% and "N" the rest.
    DeclarationDraw<decltype(weights)> draw{fixed, weights, 2, [this](const DeclarationSpec& s) {
                                              const std::string eff = s.key == "R1" ? s.newKey : s.key;
                                              return eff == "H1"                        ? 1
                                                     : eff == "V1"                      ? (rng_.chance(0.3) ? 1 : 0)
                                                     : eff == "RT" && rng_.chance(0.03) ? 1
                                                     : rng_.chance(0.3)                 ? -1
                                                                                        : 0;
                                            }};

    long long pedId = 0;
    long remaining = exportBudget_;
    while (remaining > 0) {
      const auto [s, pago] = nextDeclaration(draw);
      const std::string effective = s.key == "R1" ? s.newKey : s.key;
      const bool equipment = s.equipment == 1;
      // Unlike imports, only the mark makes an export an equipment declaration.
      const long lines = std::min<long>(remaining, equipment ? rng_.between(1, 3) : rng_.between(1, 9));
      remaining -= lines;
      // Departure 0–2 days after payment, clamped to today.
      const Day salida = notAfterToday(pago.plus(static_cast<long>(rng_.between(0, 2))));
      const Value pagoR1 = s.key == "R1" ? Value(rectificationDay(pago).text()) : Value(Null{});
      const std::string customs = plant_.exportCustoms[rng_.below(2)];
      const std::string patent = plant_.patents[rng_.below(2)];
      // exportId_ numbers declarations and pedId their lines; the folio comes from the sequence
      // imports also use.
      ++exportId_;
      const long long pexId = exportId_;
      ped.row({pexId, customs, patent, folio(pago), s.key, s.key == "R1" ? Value(s.newKey) : Value(Null{}),
               std::string(effective == "A1" ? "EXD" : "RET"),
               salida.text(static_cast<int>(rng_.between(5, 22)), static_cast<int>(rng_.below(60))), pago.text(),
               pagoR1, s.status,
               s.equipment == 1   ? Value(std::string("S"))
               : s.equipment == 0 ? Value(std::string("N"))
                                  : Value(Null{}),
               round3(rng_.real(16.8, 20.5))});
      // Taxes of the declaration.
      tax.row({pexId, std::string("DTA"), std::string("0"), round2(rng_.real(380, 620))});
      // Together with the drawn DTA above, every declaration gets fixed PRV 290 and IVA/PRV 46;
      // only effective A1 adds IGI.
      tax.row({pexId, std::string("PRV"), std::string("0"), 290.0});
      tax.row({pexId, std::string("IVA/PRV"), std::string("0"), 46.0});
      if (effective == "A1") tax.row({pexId, std::string("IGI"), std::string("0"), round2(rng_.real(100, 9000))});

      // Invoices of the declaration: its lines are spread over one or two.
      const int invoices = equipment ? 1 : static_cast<int>(rng_.between(1, 2));
      // This declaration's invoice ids run from firstInvoice, since invoiceId_ is bumped once per
      // invoice just below.
      const long long firstInvoice = invoiceId_ + 1;
      // Invoice type text by effective key; every key not named gets the IMMEX return text.
      const std::string tipo = effective == "V1"   ? "Transferencia virtual de mercancías"
                               : effective == "H1" ? "Retorno de maquinaria y equipo"
                               : effective == "A1" ? "Exportación definitiva"
                                                   : "Retorno de mercancía elaborada (programa IMMEX)";
      for (int i = 0; i < invoices; ++i) {
        ++invoiceId_;
        // Folio like "FEN-0000012" for id 12 in the north plant; the destination is client 3 about
        // 60% of the time and client 2 otherwise, dated 0–1 day before departure.
        fac.row({invoiceId_, "FE" + std::string(1, plant_.letter) + "-" + pad(invoiceId_, 7),
                 salida.plus(-static_cast<long>(rng_.between(0, 1))).text(), s.key, pexId, customs, patent,
                 static_cast<long long>(rng_.chance(0.6) ? 3 : 2), tipo});
      }
      for (long l = 0; l < lines; ++l) {
        // Non-equipment lines favour finished products through the tripled PT entry: 120 chances
        // against 25 for subassemblies.
        const Part& p = equipment ? pickPart({"EQ", "MAQ", "HERR"}) : pickPart({"PT", "PT", "PT", "SUB"});
        const LineQuantities q = quantities(p, equipment);
        ++pedId;
        det.row({pedId, pexId, static_cast<long long>(l + 1), p.id, p.number, p.descripcion, q.qty, p.unit, q.umc,
                 q.unitCom, q.umt, q.unitUmt, std::string(kTariffs[p.tariff].fraccion),
                 round2(q.qty * rng_.real(2, 60) * (equipment ? 3000 : 1))});
        if (equipment)
          for (long k = 0, n = rng_.between(1, 2); k < n; ++k)
            cont.row({pedId, std::string(kBrands[rng_.below(std::size(kBrands))]),
                      std::string(1, static_cast<char>('A' + rng_.below(26))) + "X-" +
                          std::to_string(rng_.between(100, 9999)),
                      "SN" + pad(static_cast<long long>(rng_.below(100000000)), 8)});
        invoiceLine(firstInvoice + l % invoices, static_cast<long long>(l / invoices + 1), p, q, pedId);
      }
      progressTick(lines);
    }
    // CTM invoices use the same invoice writers, so they run before the pointers are cleared.
    writeCtmInvoices(fac);
    facInserter_ = nullptr;
    fedInserter_ = nullptr;
  }

  // Copies the line's quantities into an invoice line; pedId links it to the declaration line, or
  // is NULL for CTM lines.
  void invoiceLine(long long invoice, long long sequence, const Part& p, const LineQuantities& q, Value pedId) {
    ++invoiceLineId_;
    // Conversion factors from the part unit, e.g. 12000 PZA stated as 12 MIL gives 0.001; a zero
    // quantity would give 1. Both are rounded to eight decimals when written.
    const double convCom = q.qty > 0 ? q.umc / q.qty : 1.0;
    const double convMx = q.qty > 0 ? q.umt / q.qty : 1.0;
    const std::string fraccion = kTariffs[p.tariff].fraccion;
    // Only the first eight digits of the classification go to Fra_ExpMX, so ten-digit codes lose
    // their last two; the unit price is drawn apart from the declaration line's value.
    fedInserter_->row({invoiceLineId_, invoice, sequence, p.id, p.number, p.descripcion, q.qty, p.unit, q.unitCom,
                       std::round(convCom * 1e8) / 1e8, q.unitUmt, std::round(convMx * 1e8) / 1e8,
                       fraccion.substr(0, 8), std::move(pedId), round3(rng_.real(2, 60))});
  }

  // CTM invoices (key 'CS'): transfers without a declaration of their own.
  void writeCtmInvoices(Inserter& fac) {
    // At least four CTM invoices, otherwise one per 200 export lines, e.g. 20000 lines give 100.
    const long count = std::max<long>(4, exportBudget_ / 200);
    for (long i = 0; i < count; ++i) {
      // The first two fall 2–20 days back, so recent periods always contain some; the rest spread
      // over 54 months like the declarations.
      const Day fecha = i < 2 ? today_.plus(-static_cast<long>(rng_.between(2, 20))) : recentDay(54 * 30);
      ++invoiceId_;
      // Folio "CTM" plus the plant letter on the shared invoice sequence, key CS, no declaration,
      // the plant's first customs office and patent, and destination client 6.
      fac.row({invoiceId_, "CTM" + std::string(1, plant_.letter) + "-" + pad(invoiceId_, 7), fecha.text(),
               std::string("CS"), Null{}, std::string(plant_.exportCustoms[0]), std::string(plant_.patents[0]), 6LL,
               std::string("Constancia de transferencia de mercancías (CTM)")});
      for (long l = 0, n = rng_.between(1, 4); l < n; ++l) {
        const Part& p = pickPart({"PT", "SUB"});
        // 1–4 lines of finished products or subassemblies, with quantities drawn as for ordinary
        // lines.
        invoiceLine(invoiceId_, l + 1, p, quantities(p, false), Null{});
      }
    }
  }

  // Declared first, so the file exists before the other members are built and is closed only after
  // they are gone.
  Database db_;
  const Plant& plant_;
  Day today_;
  // Copy of the fork handed in; every draw for this plant comes from it.
  DemoRandom rng_;
  DemoDataSummary& summary_;
  std::ostream* progress_;
  long importBudget_;
  long exportBudget_;
  long linesDone_ = 0;
  long long folioSeq_ = 0;
  long long exportId_ = 0;
  // invoiceId_ numbers declaration invoices and CTM invoices in one sequence, and invoiceLineId_
  // all their lines.
  long long invoiceId_ = 0;
  long long invoiceLineId_ = 0;
  Inserter* facInserter_ = nullptr;  // set while the exports are written
  Inserter* fedInserter_ = nullptr;
  std::vector<Part> parts_;
  // Keyed by type code; the operator[] calls in pickPart and writeBoms add an empty list for a
  // type never written.
  std::map<std::string, std::vector<size_t>> byType_;
};

}  // namespace

// Derives the scramble key, the users with their passwords and secret keys, and the API keys from
// the seed alone, independent of date and scale. Values are drawn in call order from one fork, so
// adding, removing or reordering a user or key changes everything drawn after it.
DemoSecrets deriveDemoSecrets(std::uint32_t seed) {
  DemoRandom rng = DemoRandom(seed).fork(0x5EC2E7);
  // Password characters leave out I, O, l, 0 and 1.
  const std::string pwAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  DemoSecrets s;
  // Four decimal digits, used by scramblePassword for every stored password and secret key.
  s.scrambleKey = rng.text("0123456789", 4);
  auto user = [&](std::string login, std::string name, bool active, bool notices, bool secret) {
    DemoUser u;
    u.login = std::move(login);
    u.name = std::move(name);
    u.password = rng.text(pwAlphabet, 10);
    // Sixteen characters from the base32 alphabet (A–Z, 2–7), only for users created with secret;
    // an empty key is stored as NULL.
    if (secret) u.secretKey = rng.text("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", 16);
    u.active = active;
    u.notices = notices;
    s.users.push_back(std::move(u));
  };
  // The order of these calls fixes which drawn password each user gets.
  user("admin", "Administración del sistema", true, false, false);
  user("aduanas", "Responsable de comercio exterior", true, true, false);
  user("auditor", "Auditoría externa", true, false, true);
  user("consulta", "Consulta general", true, false, false);
  user("baja", "Usuario dado de baja", false, false, false);
  // A login containing a closing bracket, named for table-name tests.
  user("qa]corchete", "Pruebas de nombres de tabla", true, false, false);
  // Keys are 32 lowercase hex characters; the state strings must match those writeMainDatabase
  // compares.
  auto key = [&](std::string name, std::string state) {
    s.apiKeys.push_back(DemoApiKey{std::move(name), rng.text("0123456789abcdef", 32), std::move(state)});
  };
  key("Integración ERP", "activa");
  key("Tablero de indicadores", "activa con vencimiento");
  key("Proveedor anterior", "inactiva");
  key("Auditoría 2023", "vencida");
  return s;
}

// Builds the main database, each plant database and the empty model database in options.folder; an
// existing file stops the run with an exception, leaving the files written before it in place.
DemoDataSummary generateDemoDatabases(const DemoDataOptions& options, const DemoSecrets& secrets) {
  if (options.scale < 1) throw std::runtime_error("la escala debe ser 1 o mayor");
  const Day today = parseToday(options.today);
  DemoRandom root(options.seed);
  DemoDataSummary summary;
  // Each database gets its own fork of root: 1 for the main one, 10 and 11 for the plants.
  writeMainDatabase(options.folder, today, secrets, root.fork(1), summary, options.secondStep);
  // Total lines scale with options.scale and are split evenly by integer division, so with two
  // plants a total of 1001 gives 500 each.
  const long perPlant = kLinesPerScale * static_cast<long>(options.scale) / static_cast<long>(std::size(kPlants));
  for (size_t i = 0; i < std::size(kPlants); ++i) {
    // Progress lines are passed only for scale 100 and above.
    PlantWriter writer(options.folder, kPlants[i], today, perPlant, root.fork(10 + i), summary,
                       options.scale >= 100 ? options.progress : nullptr);
    writer.write();
  }
  {
    // The model database: present on the server, never listed.
    Database model(options.folder / (std::string(kModelDatabase) + ".db"));
    // The model database gets every table and index of a plant database but no rows, since nothing
    // is written between the two calls.
    beginLoad(model, DatabaseKind::Client);
    endLoad(model, DatabaseKind::Client);
  }
  // Sums the detail-table counters of every database; with each plant writing exactly its budget,
  // this equals the plants' combined line budgets.
  for (const auto& [name, rows] : summary.rows)
    if (name.ends_with(".Di_PedimentoDet") || name.ends_with(".De_PedimentoDet")) summary.declarationLines += rows;
  return summary;
}

}  // namespace orva::demo
