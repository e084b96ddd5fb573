// The entries period report of a demo installation, rendered to PDF through
// the module's own path: a session as the report screen has it, the stored
// template, the statement over every plant database with its TOP per
// database, and the export to a PDF file. Prints the resident memory just
// before the report (idle), the wall and CPU time of loading plus export
// (the process's, and the drawing thread's alone: the PDF is packed and
// written on a thread of its own), the peak resident memory, rows, pages and
// file size.
//
// With --csv it writes instead the rows the report's main statement returns
// (the same statement, period and TOP) to a CSV file, for the peer to render.
//
//   report_entries_bench DEMO_DIR FROM TO TOP OUT.pdf
//   report_entries_bench --csv DEMO_DIR FROM TO TOP OUT.csv
//
// FROM and TO are yyyy-mm-dd (TO is taken to its last second).
#include <sys/resource.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/base/ModuleFolder.h"
#include "platform/config/DeploymentSettings.h"
#include "platform/db/Query.h"
#include "reports/ReportFunctions.h"
#include "reports/ReportPreview.h"
#include "reports/SessionReport.h"
#include "server/TUniServerModule.h"
#include "session/TUniMainModule.h"

using namespace orva;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTemplate = "RepEntradasTempxPeriodo.fr3";

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
long statusKib(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  return -1;
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU time of the calling thread (the one that loads and draws the report).
double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

db::DateTime day(const std::string& text, bool endOfDay) {
  int y = 0, m = 0, d = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3) throw std::runtime_error("bad date: " + text);
  return endOfDay ? db::DateTime{y, m, d, 23, 59, 59} : db::DateTime::fromDate(y, m, d);
}

void openReportConnection(session::TUniMainModule& m) {
  if (m.oConn.connected()) return;
  std::vector<std::string> params = m.aCnnITMain.params();
  params.push_back("Pooled=True");
  m.oConn.setParams(std::move(params));
  m.oConn.open();
}

std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The rows of the report's main statement, in its order, as CSV.
long long dumpRows(session::TUniMainModule& m, const db::DateTime& from, const db::DateTime& to, long long top,
                   const std::string& out) {
  openReportConnection(m);
  db::Query q(&m.oConn);
  q.fetchOptions().mode = db::FetchMode::Forward;
  q.setSQL(reports::ArmarSQLReporte(m, kTemplate, "Command", top));
  // Fechaini takes the start, FechaFin the end (names in any case).
  for (db::Param& p : q.params()) {
    std::string name = p.name();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    p.setValue(name == "fechafin" ? db::Value(to) : db::Value(from));
  }
  q.open();
  const std::vector<std::string> columns = {"NumeroPedimento",  "ClP_Clave",     "Reg_Clave",       "Pim_FechaPago",
                                            "Pim_FechaEntrada", "Fra_Fraccion",  "Pid_NoParte",     "Pid_Descripcion",
                                            "Pid_CantidadUMC",  "Med_Comercial", "Pid_CantidadUMT", "Med_Fraccion"};
  std::ofstream csv(out, std::ios::binary);
  for (std::size_t i = 0; i < columns.size(); ++i) csv << (i ? "," : "") << columns[i];
  csv << "\n";
  std::vector<db::Field*> fields;
  for (const std::string& c : columns) fields.push_back(&q.fieldByName(c));
  long long rows = 0;
  for (; !q.eof(); q.next(), ++rows) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const db::Field& f = *fields[i];
      std::string v;
      if (f.isNull())
        v = "";
      else if (f.dataType() == db::FieldType::DateTime)
        v = f.asDateTime().toString().substr(0, 10);
      else
        v = f.asString();
      csv << (i ? "," : "") << csvField(v);
    }
    csv << "\n";
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool csvMode = !args.empty() && args[0] == "--csv";
  if (csvMode) args.erase(args.begin());
  if (args.size() != 5) {
    std::cerr << "usage: report_entries_bench [--csv] DEMO_DIR FROM TO TOP OUT\n";
    return 2;
  }
  const fs::path folder = args[0];
  const db::DateTime from = day(args[1], false), to = day(args[2], true);
  const long long top = std::atoll(args[3].c_str());
  const std::string out = args[4];

  base::setModulePath(folder / "orva.so");
  config::DeploymentSettings::setCurrent(config::DeploymentSettings::load(folder / "orva.ini"));
  server::TUniServerModule server;
  server.UniGUIServerModuleBeforeInit();
  server.UniGUIServerModuleCreate();
  session::TUniMainModule m(&server);
  m.UniGUIMainModuleCreate();

  if (csvMode) {
    const long long rows = dumpRows(m, from, to, top, out);
    std::printf("rows=%lld\n", rows);
    m.UniGUIMainModuleDestroy();
    return 0;
  }

  const fs::path cache = fs::path(out).parent_path() / "cache";
  fs::create_directories(cache);
  reports::SessionReport report(
      m.aCnnITMain, m.oConn, [&m] { openReportConnection(m); },
      [&m](const std::string& r, const std::string& d, long long t) { return reports::ArmarSQLReporte(m, r, d, t); });
  report::FunctionTable functions;
  reports::registerReportFunctions(functions);
  const report::ReportRun run = reports::sessionReportRun(m, kTemplate);

  const long idle = statusKib("VmRSS");
  const double cpu0 = cpuSeconds(), drawCpu0 = threadCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  report.CargarParamReporteFast(kTemplate, from, to, top);
  reports::PreviewDocument doc = reports::ExportarReportePDF(report, functions, run, cache, "/ui/cache/x/");
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = cpuSeconds() - cpu0, drawCpu = threadCpuSeconds() - drawCpu0;
  const long peak = statusKib("VmHWM");
  fs::rename(doc.path, out);
  std::printf("idle_kib=%ld peak_kib=%ld wall_s=%.2f cpu_s=%.2f draw_cpu_s=%.2f rows=%lld pages=%d bytes=%lld\n", idle,
              peak, wall, cpu, drawCpu, doc.stats.masterRows, doc.stats.pages,
              static_cast<long long>(fs::file_size(out)));
  m.UniGUIMainModuleDestroy();
  return 0;
}
