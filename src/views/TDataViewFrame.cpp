/*
 * Shared frame behind the direct-load views. The constructor builds the top panel, the optional
 * period pickers, the load button and a disabled 1000 ms timer; addGridArea and bind then add each
 * grid with its export panel and route its events to a DataViewGrid. A click checks the start
 * date, masks the frame and arms the timer. The timer's event stores the load's text in
 * loadContext_, which every bound view reads, then runs the derived cargar(). It unmasks and
 * re-enables the button whether that succeeds or throws. Queries registered by bind are closed by
 * the destructor.
 */
#include "views/TDataViewFrame.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "platform/base/Calendar.h"
#include "platform/base/Text.h"
#include "platform/ui/Session.h"
#include "session/TUniMainModule.h"

namespace orva::views {
namespace {

// Drops the time of day, keeping only the calendar day the pickers take.
calendar::Ymd dayOf(const db::DateTime& d) {
  return {d.year, d.month, d.day};
}

// Midnight of the current day: the date is rebuilt from its parts so no hours remain.
db::DateTime today() {
  db::DateTime now = db::DateTime::now();
  return db::DateTime::fromDate(now.year, now.month, now.day);
}

}  // namespace

session::TUniMainModule& TDataViewFrame::module() {
  session::TUniMainModule* m = session::UniMainModule();
  // Every use of session state goes through here, so a frame used outside a request fails with
  // this exception instead of dereferencing null.
  if (!m) throw std::runtime_error("La pantalla necesita una sesión activa");
  return *m;
}

TDataViewFrame::TDataViewFrame(ui::Control* parent, std::string name, LoadParams params)
    : ui::Frame(parent, std::move(name)), params_(std::move(params)) {
  setHint(params_.hint);
  UniPanel1 = add<ui::Panel>(params_.names.topPanel);
  UniPanel1->setAlign(ui::Align::Top);
  UniPanel1->setHeight(44);
  coloured_.push_back(UniPanel1);
  // The x position of the next control in the top panel. Each picker takes 225 pixels plus a
  // 15-pixel gap, so the button sits at 12 without a period and at 492 with one.
  int left = 12;
  if (params_.period) {
    cbFechaIni = UniPanel1->add<ui::DatePicker>(params_.names.fechaIni);
    cbFechaIni->setBounds(left, 10, 225, 24);
    cbFechaIni->setFieldLabel("Fecha Inicial:", 90);
    left += 240;
    cbFecha = UniPanel1->add<ui::DatePicker>(params_.names.fecha);
    cbFecha->setBounds(left, 10, 225, 24);
    cbFecha->setFieldLabel("Fecha Final:", 90);
    left += 240;
  }
  btnCargarInfo = UniPanel1->add<ui::Button>(params_.names.cargar);
  btnCargarInfo->setBounds(left, 8, 150, 28);
  btnCargarInfo->setCaption("Cargar información");
  btnCargarInfo->OnClick = [this] { btnCargarInfoClick(); };

  UniTimer1 = add<ui::Timer>(params_.names.timer);
  UniTimer1->setInterval(1000);
  // The timer stays off until a click arms it; its event is what runs the load.
  UniTimer1->setEnabled(false);
  UniTimer1->OnTimer = [this] { UniTimer1Timer(); };
}

TDataViewFrame::~TDataViewFrame() {
  for (db::Query* q : ownQueries_) q->close();
}

TDataViewFrame::GridArea TDataViewFrame::addGridArea(ui::Control* parent, const std::string& gridName,
                                                     const std::string& suffix, std::vector<ViewColumn> columns,
                                                     const std::string& loadingText) {
  GridArea a;
  a.panel = parent->add<ui::Panel>("pnlExportar" + suffix);
  a.panel->setAlign(ui::Align::Bottom);
  a.panel->setHeight(42);
  coloured_.push_back(a.panel);
  a.btnExcel = a.panel->add<ui::Button>("btnExportarExcel" + suffix);
  a.btnExcel->setBounds(12, 7, 150, 28);
  a.btnExcel->setCaption("Exportar a Excel");
  a.btnCSV = a.panel->add<ui::Button>("btnExportarCSV" + suffix);
  a.btnCSV->setBounds(172, 7, 150, 28);
  a.btnCSV->setCaption("Exportar a CSV");
  a.btnReporte = a.panel->add<ui::Button>("btnExportarReporte" + suffix);
  a.btnReporte->setBounds(332, 7, 190, 28);
  a.btnReporte->setCaption("Exportar Todo a REPORTE");

  a.grid = parent->add<ui::Grid>(gridName);
  a.grid->setAlign(ui::Align::Client);
  a.grid->setLoadingText(loadingText);
  a.grid->setPaging(true, kPageSize);
  std::vector<ui::GridColumn> gridColumns;
  // Numbers stand right-aligned, so that their digits line up.
  for (const ViewColumn& c : columns)
    gridColumns.push_back({c.field, c.title, c.width, c.filter, c.displayFormat,
                           !c.align.empty()                   ? c.align
                           : c.displayFormat == kNumberFormat ? "right"
                                                              : "",
                           c.sortable});
  a.grid->setColumns(std::move(gridColumns));
  // The filter editors' placeholders travel with the columns.
  ui::Json list = a.grid->prop("columns");
  // Walks the declared columns and the grid's list together, stopping at the shorter one, so extra
  // declared columns simply lose their placeholders.
  for (std::size_t i = 0; i < columns.size() && i < list.size(); ++i)
    if (!columns[i].placeholder.empty()) list[i]["emptyText"] = columns[i].placeholder;
  a.grid->setProp("columns", std::move(list));
  return a;
}

void TDataViewFrame::bind(const GridArea& area, DataViewGrid& view) {
  // The handlers capture `view` by reference, so the view must live as long as these controls can
  // fire.
  area.grid->OnColumnFilter = [&view] { view.columnFilter(); };
  area.grid->OnClearFilters = [&view] { view.clearFilters(); };
  area.grid->OnColumnSort = [&view](const std::string& field, bool ascending) { view.columnSort(field, ascending); };
  area.btnExcel->OnClick = [&view] { view.exportExcel(); };
  area.btnCSV->OnClick = [&view] { view.exportCsv(); };
  // The button is copied out because `area` is a reference parameter that the lambda must not
  // keep.
  ui::Button* button = area.btnReporte;
  area.btnReporte->OnClick = [&view, button] { view.exportReport(button); };
  // Every bound view shares the frame's loadContext_, so its exports see the text of the latest
  // load.
  view.setLoadContext(&loadContext_);
  // A view without a query registers nothing for closing.
  if (!view.query()) return;
  ownQueries_.push_back(view.query());
}

void TDataViewFrame::frameCreate(const db::DateTime& start) {
  session::TUniMainModule& m = module();
  for (ui::Control* p : coloured_) p->setColor(m.Color);
  m.qryCa_Empresa.refresh();
  if (params_.period) {
    // The end is today and the start is whatever the screen passed, e.g. monthsBefore(today, n).
    cbFecha->setDate(dayOf(today()));
    cbFechaIni->setDate(dayOf(start));
  }
  UniTimer1->setEnabled(false);
}

void TDataViewFrame::loadQuery(db::Query& query, ui::Grid& grid, const std::string& sql) {
  // A load shows every row of its period: the filter boxes are emptied with
  // it, so that what they show and what the grid (and its exports) hold agree.
  grid.clearFilterEditors();
  query.close();
  query.setSQL(sql);
  try {
    // On failure the grid still refreshes, so it shows the closed query rather than the previous
    // rows; the error then travels on to UniTimer1Timer.
    DataViewGrid::openForGrid(query);
  } catch (...) {
    grid.refresh();
    throw;
  }
  grid.refresh();
}

db::DateTime TDataViewFrame::monthsBefore(const db::DateTime& day, int months) {
  // A negative month count steps back; day 31 moved into a 30-day month becomes day 30.
  const calendar::Ymd d = calendar::addMonths({day.year, day.month, day.day}, -months);
  return db::DateTime::fromDate(d.year, d.month, d.day);
}

db::DateTime TDataViewFrame::defaultStart(const db::DateTime& today, const db::DateTime& sectionStart, int months) {
  const db::DateTime limit = monthsBefore(today, months);
  // Compared by day number, so times of day are ignored and equal days keep the section start.
  // With months 3 and a section start five months back, the result is the limit three months back.
  return sectionStart.dayNumber() >= limit.dayNumber()
             ? db::DateTime::fromDate(sectionStart.year, sectionStart.month, sectionStart.day)
             : limit;
}

db::DateTime TDataViewFrame::pickedDate(const ui::DatePicker* picker) {
  std::optional<calendar::Ymd> d = picker ? picker->date() : std::nullopt;
  return d ? db::DateTime::fromDate(d->year, d->month, d->day) : db::DateTime::fromDate(1899, 12, 30);
}

std::string TDataViewFrame::periodText() const {
  return "del '" + session::shortDate(fechaIni()) + "' al '" + session::shortDate(fechaFin()) + "' ";
}

bool TDataViewFrame::startDateAllowed() {
  session::TUniMainModule& m = module();
  // An equal day passes; the time of day plays no part.
  if (fechaIni().dayNumber() >= m.FechaIniApartadoC.dayNumber()) return true;
  session().showMessage("La fecha inicial no puede ser anterior a " + session::shortDate(m.FechaIniApartadoC) +
                        ", según la configuración del sistema.");
  return false;
}

void TDataViewFrame::btnCargarInfoClick() {
  // The check comes first, so a refused start date leaves the button enabled and the frame
  // unmasked.
  if (params_.minimumStartRule && !startDateAllowed()) return;
  btnCargarInfo->setEnabled(false);
  session().showMask(this, params_.loadMask);
  // A second click while the timer is armed only masks again; it neither restarts the timer nor
  // writes the log again.
  if (UniTimer1->enabled()) return;  // a load is already under way
  UniTimer1->setInterval(1000);
  UniTimer1->setEnabled(true);
  session::TUniMainModule& m = module();
  db::Query& user = m.qryCa_UsuarioLogin;
  // The log entry is written only for a user row whose notice flag is "S"; an inactive or empty
  // user query skips it.
  if (user.active() && !user.eof() && user.fieldByName("Usu_AvisoEntradaWEB").asString() == "S")
    m.WriteToLog("El usuario de " + user.fieldByName("Usu_Login").asString() + logText());
}

void TDataViewFrame::UniTimer1Timer() {
  // Disabled first, so this one-shot timer does not fire again during the load.
  UniTimer1->setEnabled(false);
  // What this load is, for the origin of the files exported from it.
  const std::string what = logText();
  const std::size_t first = what.find_first_not_of(' ');
  // Leading and trailing blanks are removed, e.g. "  abc  " becomes "abc"; an all-blank text gives
  // an empty context.
  loadContext_ = first == std::string::npos ? std::string() : std::string(text::trimRight(what.substr(first)));
  try {
    cargar();
  } catch (...) {
    // The cleanup is repeated on both paths so the exception is rethrown unchanged once the mask
    // is gone.
    session().hideMask(this);
    btnCargarInfo->setEnabled(true);
    throw;
  }
  session().hideMask(this);
  btnCargarInfo->setEnabled(true);
}

}  // namespace orva::views
