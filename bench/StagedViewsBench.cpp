// The staged views as a user meets them, in-process through the web
// framework (the same events and row requests the browser sends): sign in,
// open the screen, confirm a load, then page, filter and export over a
// scratch table grown to ROWS rows. Each figure is the server time of one
// event plus, for pages, the row request that fetches the page's 1000 rows.
//
//   staged_views_bench MODULE_FOLDER VIEW ROWS FILTER_FIELD FILTER_VALUE
//     VIEW: matutilizado or descargas; FILTER_VALUE "-": the field's value in
//     the first row (the column's filter matches from the start of the text);
//     a sixth argument: no export
//
// The load covers every date the installation allows, up to today. When the fill gives
// fewer than ROWS rows, the scratch table is grown directly with copies of
// its rows (a grouped column shifted per copy, so that every row stays a row
// of its own in the grouped export) and cut at ROWS; the screen then sees the
// new rows through "clear filters". Prints "key=value" lines.
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "app/Application.h"
#include "platform/base/ModuleFolder.h"
#include "platform/config/DeploymentSettings.h"
#include "platform/ui/HttpRequest.h"
#include "platform/ui/HttpResponse.h"
#include "platform/ui/Session.h"
#include "platform/ui/SessionManager.h"
#include "platform/ui/WebApplication.h"
#include "session/TUniMainModule.h"
#include "signin/TUniLoginForm1.h"
#include "views/TStagedViewFrame.h"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace orva;

struct ZeroRandom : signin::CaptchaRandom {
  int random(int) override { return 0; }
};

// A browser session: events and row requests with the session cookie.
class Client {
 public:
  Json open() { return boot(send("GET", "/", "").body); }
  Json event(const std::string& name, const std::string& event, Json params = Json::object(),
             Json valuesByName = Json::object()) {
    Json values = Json::object();
    for (auto& [n, v] : valuesByName.items()) values[idOf(n)] = v;
    std::string id = name.rfind("dlg", 0) == 0 ? name : idOf(name);
    Json body = {{"seq", ++seq_}, {"id", id}, {"event", event}, {"params", params}, {"values", values}};
    Json answer = Json::parse(send("POST", "/ui/event", body.dump()).body);
    learnOps(answer["ops"]);
    return answer["ops"];
  }
  Json rows(const std::string& grid, int start, int count) {
    Json body = {{"id", idOf(grid)}, {"start", start}, {"count", count}};
    return Json::parse(send("POST", "/ui/rows", body.dump()).body);
  }
  std::string idOf(const std::string& name) const {
    auto it = ids_.find(name);
    if (it == ids_.end()) throw std::runtime_error("control desconocido: " + name);
    return it->second;
  }
  // The last caption sent for a control.
  std::string caption(const std::string& name) const {
    auto it = captions_.find(idOf(name));
    return it == captions_.end() ? std::string() : it->second;
  }
  std::string cookie;

 private:
  ui::HttpResponse send(const std::string& method, const std::string& path, const std::string& body) {
    ui::HttpRequest req;
    req.method = method;
    req.path = path;
    req.body = body;
    req.remoteAddress = "127.0.0.1";
    if (!cookie.empty()) req.headers.push_back({"Cookie", "ORVASESSION=" + cookie});
    req.headers.push_back({"Content-Type", "application/json"});
    req.parseParams();
    ui::HttpResponse res;
    ui::WebApplication::instance().handle(req, res);
    for (const auto& [n, v] : res.headers)
      if (n == "Set-Cookie" && v.rfind("ORVASESSION=", 0) == 0) cookie = v.substr(12, v.find(';') - 12);
    return res;
  }
  Json boot(const std::string& page) {
    const std::string marker = "<script id=\"orva-boot\" type=\"application/json\">";
    size_t a = page.find(marker);
    if (a == std::string::npos) return Json::array();
    a += marker.size();
    std::string text = page.substr(a, page.find("</script>", a) - a);
    for (size_t p = text.find("<\\/"); p != std::string::npos; p = text.find("<\\/", p)) text.replace(p, 3, "</");
    Json b = Json::parse(text);
    learnOps(b["ops"]);
    return b["ops"];
  }
  void learnOps(const Json& ops) {
    for (const auto& o : ops) {
      if (o.contains("node")) learn(o["node"]);
      if (o.contains("id") && o["id"].is_string() && o.contains("props") && o["props"].contains("caption"))
        captions_[o["id"]] = o["props"]["caption"].get<std::string>();
    }
  }
  void learn(const Json& node) {
    ids_[node["name"].get<std::string>()] = node["id"].get<std::string>();
    if (node.contains("props") && node["props"].contains("caption"))
      captions_[node["id"]] = node["props"]["caption"].get<std::string>();
    if (node.contains("children"))
      for (const auto& c : node["children"]) learn(c);
  }
  std::map<std::string, std::string> ids_, captions_;
  int seq_ = 0;
};

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  return 0;
}

void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string m = err ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error(m + " en: " + sql);
  }
}

long long scalar(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  long long v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
  sqlite3_finalize(st);
  return v;
}

std::string messages(const Json& ops) {
  std::string out;
  for (const auto& o : ops)
    if (o["op"] == "message") out += o["html"].get<std::string>() + " ";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "uso: %s CARPETA_MODULO VISTA FILAS CAMPO_FILTRO VALOR_FILTRO [sin-exportar]\n", argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
  const fs::path folder = argv[1];
  const std::string view = argv[2];
  const long long target = std::stoll(argv[3]);
  const std::string filterField = argv[4], filterValue = argv[5];
  const bool mat = view == "matutilizado";
  const std::string gridName = mat ? "dbgMatUtilizado" : "dbgDescargas";
  try {
    base::setModulePath(folder / "orva.so");
    config::DeploymentSettings::setCurrent(config::DeploymentSettings::load(folder / "orva.ini"));
    app::registerApplication();
    ui::UiApplication a = ui::SessionManager::instance().application();
    // The login form is created once per session: it hands over the session.
    ui::Session* session = nullptr;
    a.createLoginForm = [&session](ui::Session& s) -> std::unique_ptr<ui::Form> {
      session = &s;
      return std::make_unique<signin::TUniLoginForm1>(s, static_cast<session::TUniMainModule&>(*s.module()),
                                                      std::make_unique<ZeroRandom>());
    };
    ui::SessionManager::instance().setApplication(std::move(a));
    std::string password;
    {
      std::ifstream in(folder / "DEMO-ACCESS.txt");
      std::string line;
      std::smatch m;
      std::regex entry(R"(^admin = (\S+)$)");
      while (std::getline(in, line))
        if (std::regex_match(line, m, entry)) password = m[1];
    }
    Client c;
    c.open();
    Json login = c.event("btnEntrar", "click", Json::object(),
                         {{"UniEdit1", "aaaaa"}, {"edtUsuario", "admin"}, {"edtPasswd", password}});
    if (!messages(login).empty()) throw std::runtime_error("inicio de sesión: " + messages(login));
    if (mat) {
      c.event("btnMatUtilizado", "click");
    } else {
      c.event("btnSalidas", "click");
      c.event("btnDescargas", "click");
    }
    char today[16];
    std::time_t now = std::time(nullptr);
    std::strftime(today, sizeof today, "%Y-%m-%d", std::localtime(&now));

    // The staged load: confirmation, then the timer (prepare, fills, count,
    // page 1).
    // From the earliest start the installation allows.
    Json click = c.event("btnCargarInfo", "click", Json::object(), {{"cbFechaIni", "2000-01-01"}, {"cbFecha", today}});
    std::smatch earliest;
    const std::string refused = messages(click);
    if (std::regex_search(refused, earliest, std::regex(R"(anterior a (\d\d)/(\d\d)/(\d{4}))")))
      click = c.event(
          "btnCargarInfo", "click", Json::object(),
          {{"cbFechaIni", earliest[3].str() + "-" + earliest[2].str() + "-" + earliest[1].str()}, {"cbFecha", today}});
    std::string confirm;
    for (const auto& o : click)
      if (o["op"] == "confirm") confirm = o["id"];
    if (confirm.empty()) throw std::runtime_error("sin confirmación: " + messages(click));
    c.event(confirm, "confirm", {{"answer", "yes"}});
    auto t0 = Clock::now();
    Json loaded = c.event("UniTimer1", "timer");
    const double loadMs = msSince(t0);
    if (!messages(loaded).empty()) throw std::runtime_error(messages(loaded));
    std::printf("load_ms=%.0f label=%s\n", loadMs, c.caption("lblPagina").c_str());

    // The frame itself, to jump to page 2 or to the page before the last, as
    // if "Pág. Siguiente" had been pressed that many times.
    if (!session) throw std::runtime_error("sesión no encontrada");
    views::TStagedViewFrame* frame = nullptr;
    for (ui::Control* k = session->findControl(c.idOf(gridName)); k && !frame; k = k->parent())
      frame = dynamic_cast<views::TStagedViewFrame*>(k);
    if (!frame) throw std::runtime_error("vista no encontrada");

    // Grows the scratch table to the target.
    const std::string table = std::string(mat ? "tmp_ConsSATBom" : "tmp_ConsSATDesc") + "admin";
    const std::string shifted = mat ? "Fed_Consecutivo" : "Psa_Consecutivo";
    sqlite3* db = nullptr;
    sqlite3_open((folder / "db" / "ORVAP_main.db").string().c_str(), &db);
    sqlite3_busy_timeout(db, 10000);
    long long have = scalar(db, "SELECT COUNT(*) FROM \"" + table + "\"");
    std::printf("fill_rows=%lld\n", have);
    if (have == 0) throw std::runtime_error("la carga no dio filas");
    // The share of the load that went to the screen's indexes: building them
    // again on the loaded rows, right after the load.
    {
      auto r0 = Clock::now();
      exec(db, "REINDEX \"" + table + "\"");
      std::printf("load_index_ms=%.0f\n", msSince(r0));
    }
    t0 = Clock::now();
    std::string columns;
    {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\" LIMIT 0").c_str(), -1, &st, nullptr);
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        std::string n = sqlite3_column_name(st, i);
        if (n != "Consecutivo") columns += (columns.empty() ? "" : ", ") + n;
      }
      sqlite3_finalize(st);
    }
    std::string source = columns;
    source.replace(source.find(shifted), shifted.size(), shifted + " + :shift");
    exec(db, "BEGIN");
    while (have < target) {
      const long long shift = scalar(db, "SELECT MAX(" + shifted + ") FROM \"" + table + "\"") + 1;
      exec(db, "INSERT INTO \"" + table + "\" (" + columns + ") SELECT " +
                   std::regex_replace(source, std::regex(":shift"), std::to_string(shift)) + " FROM \"" + table +
                   "\" WHERE Consecutivo <= " + std::to_string(std::min(have, target - have)));
      have = scalar(db, "SELECT COUNT(*) FROM \"" + table + "\"");
    }
    exec(db, "COMMIT");
    // What indexing the grown table costs (the screen indexed the loaded
    // rows after its load; the grown rows went into those indexes).
    {
      auto r0 = Clock::now();
      exec(db, "REINDEX \"" + table + "\"");
      std::printf("reindex_ms=%.0f indexes=%lld\n", msSince(r0),
                  scalar(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = '" + table + "'"));
    }
    // The filter: the value of FILTER_FIELD in the first row when "-".
    std::string filterText = filterValue;
    if (filterText == "-") {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, ("SELECT " + filterField + " FROM \"" + table + "\" WHERE Consecutivo = 1").c_str(), -1,
                         &st, nullptr);
      if (sqlite3_step(st) == SQLITE_ROW) filterText = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    std::printf("grow_ms=%.0f rows=%lld\n", msSince(t0), have);

    // What a page change costs: the click and the fetch of its rows.
    auto page = [&](const char* button) {
      // Both buttons as on a page with neighbours (a disabled button's click
      // is not run).
      frame->btnAnterior->setEnabled(true);
      frame->btnSiguiente->setEnabled(true);
      auto p0 = Clock::now();
      Json ops = c.event(button, "click");
      Json r = c.rows(gridName, 0, 1000);
      double ms = msSince(p0);
      if (!messages(ops).empty()) throw std::runtime_error(messages(ops));
      if (r["rows"].empty()) throw std::runtime_error("página vacía: " + c.caption("lblPagina"));
      return ms;
    };
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    const int kRuns = 7;
    // Page 1 ("Pág. Anterior" from page 2), a middle page reached as a user
    // reaches it ("Pág. Siguiente" from page 1 on, then measured forth and
    // back between its neighbour and itself) and the last page (from the
    // page before), for the current filter.
    auto pages = [&](const char* tag) {
      std::vector<double> first, middle, back, last;
      for (int i = 0; i < kRuns; ++i) {
        frame->FPaginaActual = 2;
        first.push_back(page("btnAnterior"));
      }
      const std::string firstLabel = c.caption("lblPagina");
      const std::int64_t mid = std::max<std::int64_t>(2, frame->FTotalPaginas / 2);
      auto w0 = Clock::now();
      if (frame->FExtraWhere.empty())
        frame->FPaginaActual = mid - 1;  // unfiltered pages are key ranges: any page is as near
      else
        while (frame->FPaginaActual < mid - 1) c.event("btnSiguiente", "click");
      std::printf("%s_walk_ms=%.0f pages=%lld\n", tag, msSince(w0), static_cast<long long>(mid - 2));
      for (int i = 0; i < kRuns; ++i) {
        middle.push_back(page("btnSiguiente"));
        back.push_back(page("btnAnterior"));
      }
      page("btnSiguiente");
      const std::string midLabel = c.caption("lblPagina");
      for (int i = 0; i < kRuns; ++i) {
        frame->FPaginaActual = frame->FTotalPaginas - 1;
        last.push_back(page("btnSiguiente"));
      }
      std::printf("%s_first_ms=%.1f %s_middle_ms=%.1f %s_back_ms=%.1f %s_last_ms=%.1f\n", tag, median(first), tag,
                  median(middle), tag, median(back), tag, median(last));
      std::printf("%s_runs_ms=", tag);
      for (const auto* v : {&first, &middle, &back, &last})
        for (double x : *v) std::printf("%.1f,", x);
      std::printf("\n");
      std::printf("%s_labels=%s / %s / %s\n", tag, firstLabel.c_str(), midLabel.c_str(),
                  c.caption("lblPagina").c_str());
    };

    // Clearing filters counts the grown table and shows page 1.
    t0 = Clock::now();
    c.event(gridName, "clearfilters");
    std::printf("clear_ms=%.0f label=%s\n", msSince(t0), c.caption("lblPagina").c_str());
    pages("plain");

    // A filter (its count and page 1), then its pages.
    std::vector<double> filt;
    for (int i = 0; i < kRuns; ++i) {
      c.event(gridName, "clearfilters");
      auto f0 = Clock::now();
      Json ops = c.event(gridName, "filter", {{"values", Json::object({{filterField, filterText}})}});
      c.rows(gridName, 0, 1000);
      filt.push_back(msSince(f0));
      if (!messages(ops).empty()) throw std::runtime_error(messages(ops));
    }
    // The first run also indexes the filtered column (once per load).
    std::printf("filter_first_run_ms=%.1f\n", filt.front());
    std::printf("filter_ms=%.1f filter_rows=%lld filter_value=%s\n", median(filt),
                static_cast<long long>(frame->FTotalReg), filterText.c_str());
    if (frame->FTotalPaginas >= 3) pages("filtered");

    if (argc == 7) std::_Exit(0);
    // The part-file export of every row: peak resident memory from here on.
    c.event(gridName, "clearfilters");
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long rss0 = statusKb("VmRSS:");
    c.event("btnExportarReporte", "click");
    t0 = Clock::now();
    Json done = c.event("tmrExportar", "timer");
    const double exportMs = msSince(t0);
    const long hwm = statusKb("VmHWM:");
    std::printf("export_ms=%.0f rss_before_kb=%ld rss_peak_kb=%ld growth_kb=%ld\n", exportMs, rss0, hwm, hwm - rss0);
    std::printf("export_dir=%s\n", session->cacheFolder().string().c_str());
    std::printf("export_messages=%s\n", messages(done).c_str());
    std::fflush(stdout);
    // The files stay for the script to compare; the session keeps its cache
    // folder until it ends, so end here without ending it.
    std::_Exit(0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    std::_Exit(1);
  }
}
