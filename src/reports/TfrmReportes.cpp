/*
 * Builds the reports screen and takes a report from the button click to its preview. The three
 * period buttons go through startReport, which checks the dates, asks for confirmation and arms a
 * one-shot timer. UniTimer1Timer then loads the template named in FReporteActual through the
 * SessionReport made in UniFrameCreate, builds the run, shows TfrmReportePreview and records the
 * file's origin. The other two buttons only open other screens of the main form. The click and the
 * timer share FReporteActual and the date pickers, so the generation reads them as they are when
 * the timer fires.
 */
#include "reports/TfrmReportes.h"

#include <algorithm>
#include <stdexcept>

#include "platform/base/Calendar.h"
#include "platform/report/ReportError.h"
#include "platform/ui/Session.h"
#include "platform/ui/WebApplication.h"
#include "reports/ReportFunctions.h"
#include "reports/ReportPreview.h"
#include "reports/TfrmReportePreview.h"
#include "server/TUniServerModule.h"
#include "session/FileProvenance.h"
#include "session/ModuleFiles.h"
#include "session/SessionWork.h"
#include "session/TUniMainModule.h"
#include "session/WorkMeter.h"
#include "shell/TMainForm.h"
#include "views/TfrmDescargas.h"

namespace orva::reports {
namespace {

db::DateTime toDateTime(const calendar::Ymd& d) {
  return db::DateTime::fromDate(d.year, d.month, d.day);
}

std::string shortText(const calendar::Ymd& d) {
  return session::shortDate(toDateTime(d));
}

}  // namespace

TfrmReportes::TfrmReportes(ui::Control* parent, std::string name) : ui::Frame(parent, std::move(name)) {
  setHint("Módulo de Reportes");
  UniPanel3 = add<ui::Panel>("UniPanel3");
  UniPanel3->setAlign(ui::Align::Client);

  cbFechaIni = UniPanel3->add<ui::DatePicker>("cbFechaIni");
  cbFechaIni->setBounds(24, 16, 220, 24);
  cbFechaIni->setFieldLabel("Fecha Inicial:", 90);
  cbFecha = UniPanel3->add<ui::DatePicker>("cbFecha");
  cbFecha->setBounds(270, 16, 220, 24);
  cbFecha->setFieldLabel("Fecha Final:", 90);
  TopValue = UniPanel3->add<ui::SpinEdit>("TopValue");
  TopValue->setBounds(24, 52, 260, 24);
  TopValue->setFieldLabel("cargar un máximo de:", 150);
  TopValue->setRange(50, 300000);
  TopValue->setValue(30000);
  auto* registros = UniPanel3->add<ui::Label>("UniLabel2");
  registros->setBounds(292, 56, 80, 18);
  registros->setCaption("registros");

  // Buttons are stacked from y=92, each 69 high with a 6-pixel gap (75 per step), so the fifth
  // starts at 92 + 4*75 = 392.
  int top = 92;
  // Each button shows the picture of its subject above its caption: the tool
  // bar's pictures of entries, exits, reports, materials used and materials.
  auto button = [&](const char* name, const char* caption, int icon, void (TfrmReportes::*handler)()) {
    auto* b = UniPanel3->add<ui::Button>(name);
    b->setBounds(24, top, 538, 69);
    b->setCaption(caption);
    b->setGlyph(session::toolbarPictureUrl(icon));
    b->setGlyphAbove(true);
    b->OnClick = [this, handler] { (this->*handler)(); };
    top += 75;
    return b;
  };
  UniBitBtn7 = button("UniBitBtn7", "a) Reporte de ENTRADA de mercancías de importación temporal", 4,
                      &TfrmReportes::UniBitBtn7Click);
  UniBitBtn2 = button("UniBitBtn2", "b) Reporte de SALIDA de mercancías de importación temporal", 5,
                      &TfrmReportes::UniBitBtn2Click);
  UniBitBtn3 = button("UniBitBtn3", "c) Reporte de SALDOS de mercancías de importación temporal", 7,
                      &TfrmReportes::UniBitBtn3Click);
  UniBitBtn4 = button("UniBitBtn4", "d) Reporte de MATERIALES UTILIZADOS", 6, &TfrmReportes::UniBitBtn4Click);
  UniBitBtn1 = button("UniBitBtn1", "DESCARGAS por Periodo", 2, &TfrmReportes::UniBitBtn1Click);

  UniTimer1 = add<ui::Timer>("UniTimer1");
  UniTimer1->setInterval(1000);
  UniTimer1->setEnabled(false);
  UniTimer1->OnTimer = [this] { UniTimer1Timer(); };

  // This runs last, so the panel and pickers exist when it sets their colour and dates; it throws
  // without a session.
  UniFrameCreate();
}

void TfrmReportes::UniFrameCreate() {
  session::TUniMainModule* m = session::UniMainModule();
  if (!m) throw std::runtime_error("La pantalla necesita una sesión activa");
  UniPanel3->setColor(m->Color);
  const db::DateTime now = db::DateTime::now();
  const calendar::Ymd today{now.year, now.month, now.day};
  cbFecha->setDate(today);
  // By default the period is the month up to today.
  cbFechaIni->setDate(calendar::addMonths(today, -1));
  // The client-database list is refreshed only when it is already open.
  if (m->qryCa_ClienteBD.active()) m->qryCa_ClienteBD.refresh();
  // The open-data callback reuses the main connection's parameters with pooling added before
  // opening oConn. Both callbacks capture the module pointer, so the module must outlive report_.
  report_ = std::make_unique<SessionReport>(
      m->aCnnITMain, m->oConn,
      [m] {
        std::vector<std::string> params = m->aCnnITMain.params();
        params.push_back("Pooled=True");
        m->oConn.setParams(std::move(params));
        m->oConn.open();
      },
      [m](const std::string& r, const std::string& d, long long top) { return ArmarSQLReporte(*m, r, d, top); });
}

void TfrmReportes::setReportButtonsEnabled(bool enabled) {
  for (ui::Button* b : {UniBitBtn7, UniBitBtn1, UniBitBtn3, UniBitBtn2}) b->setEnabled(enabled);
}

// The checks run at click time: both dates must be set, and the start may not be earlier than the
// module's FechaIniApartadoC.
void TfrmReportes::startReport(const char* templateName, const char* maskText, const char* logWords) {
  session::TUniMainModule* m = session::UniMainModule();
  const std::optional<calendar::Ymd> start = cbFechaIni->date();
  const std::optional<calendar::Ymd> end = cbFecha->date();
  if (!start || !end) {
    session().showMessage("Indique la fecha inicial y la fecha final del periodo.");
    return;
  }
  if (m->FechaIniApartadoC > toDateTime(*start)) {
    session().showMessage("La fecha inicial no puede ser anterior a " + session::shortDate(m->FechaIniApartadoC) +
                          ", según la configuración del sistema.");
    return;
  }
  // The texts and dates are captured by value, since the callback may run after this call has
  // returned.
  const std::string name = templateName, mask = maskText, words = logWords;
  session().confirm(
      "¿Deseas proceder con la generación del reporte? Tenga en cuenta que, si el periodo seleccionado es muy "
      "extenso o la base de datos es muy grande, este proceso podría tardar un tiempo considerable.",
      [this, name, mask, words, start, end](bool yes) {
        if (!yes) return;
        setReportButtonsEnabled(false);
        FReporteActual = name;
        session().showMask(this, mask);
        if (UniTimer1->enabled()) return;  // the scheduled generation takes the new name
        // Only the confirmation that arms the timer writes the log line; a second one before it
        // fires changes the report but logs nothing.
        UniTimer1->setEnabled(true);
        session::TUniMainModule* mm = session::UniMainModule();
        if (mm->FAvisoEntradaWEB)
          mm->WriteToLog("El usuario de " + mm->FUsuarioLogin + words + "del '" + shortText(*start) + "' al '" +
                         shortText(*end) + "' ");
      });
}

// The three period buttons differ only in template name, mask text and log words; the log line
// reads user, these words, then the period.
void TfrmReportes::UniBitBtn7Click() {
  startReport("RepEntradasTempxPeriodo.fr3", "Generando reporte de ENTRADA DE MERCANCIAS... Por favor, espere.",
              " verificó el REPORTE de entradas, con el período seleccionado: ");
}
void TfrmReportes::UniBitBtn2Click() {
  startReport("RepSalidasTempxPeriodo.fr3", "Generando reporte de SALIDA DE MERCANCIAS... Por favor, espere.",
              " verificó el REPORTE de salidas, con el período seleccionado: ");
}
void TfrmReportes::UniBitBtn3Click() {
  startReport("RepSaldoImpTempxPeriodo.fr3", "Generando reporte de SALDOS... Por favor, espere.",
              " verificó el REPORTE de saldos, con el período seleccionado: ");
}
// No generation here: after the message, the materials-used screen opens only if the main form
// exists.
void TfrmReportes::UniBitBtn4Click() {
  session().showMessage(
      "Se abrirá la pantalla de Materiales Utilizados, donde encontrará el botón \"Exportar Todo a Reporte\".");
  if (shell::TMainForm* main = shell::MainForm()) main->btnMatUtilizadoClick();
}
void TfrmReportes::UniBitBtn1Click() {
  session().showMessage(
      "Se abrirá la pantalla de Salidas, en la cual se encuentra la sección de Descargas, donde podrá localizar el "
      "botón “Exportar Todo a Reporte”");
  shell::TMainForm* main = shell::MainForm();
  if (!main) return;
  main->btnSalidasClick();
  // The exits screen's tab is active now (new or already open).
  ui::TabSheet* tab = main->UniPageControlPantallas->activeTab();
  // Only when the active tab's first child is a TfrmDescargas is its Descargas tab selected;
  // otherwise the screen stays as opened.
  if (!tab || tab->children().empty()) return;
  if (auto* salidas = dynamic_cast<views::TfrmDescargas*>(tab->children().front().get())) salidas->ShowDescargasTab();
}

// This only loads the template and its parameters into report_; the preview window writes the PDF
// later. It always returns an empty string and needs both pickers to hold a date, as startReport
// required.
std::string TfrmReportes::GenReportPDF(const std::string& NombreReporte, int Top) {
  report_->CargarParamReporteFast(NombreReporte, toDateTime(*cbFechaIni->date()), toDateTime(*cbFecha->date()), Top);
  return {};
}

// Disabling the timer first makes it one-shot. restore is declared before work and meter, so it is
// destroyed after them: on every exit, normal or by exception, the mask goes, the time-outs are
// restored and the buttons come back.
void TfrmReportes::UniTimer1Timer() {
  UniTimer1->setEnabled(false);
  server::TUniServerModule* server = server::UniServerModule();
  struct Restore {
    TfrmReportes& f;
    server::TUniServerModule* server;
    ~Restore() {
      f.session().hideMask(&f);
      if (server) server->RestaurarTimeouts();
      f.setReportButtonsEnabled(true);
    }
  } restore{*this, server};
  session::TUniMainModule* m = session::UniMainModule();
  // The browser's progress box follows the generation, and "Cancelar" or the
  // time limit stops it (the statement running and the layout).
  session::SessionWork work(session(), *m, "Generación del reporte", "Leyendo la plantilla del reporte");
  session::WorkMeter meter("report");
  try {
    // Raising the time-outs inside the try means a failure here still reaches the message below.
    if (server) server->AjustarTimeoutsParaProcesoLargo();
    // The browser's value is outside input: kept within the spin edit's range.
    session::FileOrigin origin;
    const int top = std::clamp(TopValue->value(), 50, 300000);
    GenReportPDF(FReporteActual, top);
    work.stage("Consultando los datos del reporte");
    work.testPause();
    origin.source = "Reportes: " + FReporteActual;
    origin.parameters = {{"Fecha Inicial", session::shortDate(toDateTime(*cbFechaIni->date()))},
                         {"Fecha Final", session::shortDate(toDateTime(*cbFecha->date()))},
                         {"Tope de registros", std::to_string(top)}};
    report::ReportRun run = sessionReportRun(*m, FReporteActual);
    // What made the document, inside it too: a PDF found later names its origin.
    run.info.subject =
        "Reporte " + FReporteActual + " del " + origin.parameters[0].second + " al " + origin.parameters[1].second;
    // The engine reports progress through this callback, which holds work by reference; that holds
    // because showModal runs the export within this call.
    run.progress = [&work](const report::ReportStats& s) {
      work.reportStage("Preparando el reporte", s.pages, s.masterRows);
    };
    // The keywords read usuario, base_datos, fecha_inicial, fecha_final, tope (for example 30000)
    // and generado (now, to the second), in that order, separated by "; ".
    run.info.keywords = "usuario=" + session::signedInUser(*m) + "; base_datos=" + m->FDataBase +
                        "; fecha_inicial=" + origin.parameters[0].second +
                        "; fecha_final=" + origin.parameters[1].second + "; tope=" + std::to_string(top) +
                        "; generado=" + db::DateTime::now().toSecondsString();
    // The window writes the PDF as it opens; a failure there shows no window.
    auto* preview = static_cast<TfrmReportePreview*>(
        session().showModal(std::make_unique<TfrmReportePreview>(session(), *report_, std::move(run))));
    // When showModal returns the window, the export has succeeded, since a failed export throws
    // instead.
    const PreviewDocument& doc = preview->document();
    // The origin records the engine's count of master rows.
    origin.rows = doc.stats.masterRows;
    try {
      session::recordFileOrigin(m, doc.path, origin);
    } catch (...) {
      preview->close(ui::ModalResult::Cancel);  // the document is gone with its record: no window shows it
      throw;
    }
    // lastPdfUrl changes only when both the export and the origin record succeeded.
    lastPdfUrl = doc.url;
  } catch (const std::exception& e) {
    // The stop check comes first, so a stopped run never shows the template or failure messages;
    // only std::exception is caught here.
    if (work.stopped() != ui::WorkStop::None) {
      // Stopped by the user or the time limit: whatever failed after that is
      // the stop itself.
      session().showMessage(
          ui::htmlEscape(work.stopMessage("Generación del reporte cancelada por el usuario.", "El reporte",
                                          "Elija un periodo más corto o un máximo de registros menor.")));
    } else if (dynamic_cast<const report::TemplateError*>(&e)) {
      // A damaged template: its text names the report and the template's own
      // content, which whoever maintains the templates needs to see.
      session().showMessage("No se pudo generar el reporte: " + ui::htmlEscape(e.what()));
    } else {
      // Anything else (a statement that failed, a file that could not be
      // written) may name server paths or statements: the log gets the detail.
      session().showMessage("No se pudo generar el reporte: " + ui::htmlEscape(ui::reportFailure(e)));
    }
  }
}

}  // namespace orva::reports
