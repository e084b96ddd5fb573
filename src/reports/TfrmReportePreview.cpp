/*
 * Builds the preview window's controls. Just before the window shows, it exports the session's
 * loaded report to a new PDF in the session cache and points the embedded frame at that file's
 * address. The report is held by reference and the run by value, so each showing uses the run
 * given to the constructor; document() keeps the last file written.
 */
#include "reports/TfrmReportePreview.h"

#include "platform/ui/Accessibility.h"
#include "platform/ui/Session.h"
#include "reports/ReportFunctions.h"

namespace orva::reports {

TfrmReportePreview::TfrmReportePreview(ui::Session& session, SessionReport& report, report::ReportRun run)
    : ui::Form(session, "frmReportePreview"), report_(report), run_(std::move(run)) {
  setCaption("");
  setTitleBar(false);
  ui::setAccessibleName(*this, "Vista previa del reporte");
  setClosable(false);
  setResizable(true);
  setClientSize(865, 494);
  // Opaque, so that nothing shows through a frame without a PDF viewer.
  setColor(0xFFFFFF);
  UniButton1 = add<ui::Button>("UniButton1");
  UniButton1->setAlign(ui::Align::Bottom);
  UniButton1->setHeight(25);
  UniButton1->setCaption("Cerrar");
  UniButton1->OnClick = [this] { UniButton1Click(); };
  UniURLFrame1 = add<ui::URLFrame>("UniURLFrame1");
  UniURLFrame1->setAlign(ui::Align::Client);
  ui::setAccessibleName(*UniURLFrame1, "Reporte en PDF");
  OnBeforeShow = [this] { UniFormBeforeShow(); };
}

void TfrmReportePreview::UniFormBeforeShow() {
  report::FunctionTable functions;
  registerReportFunctions(functions);
  // ExportarReportePDF closes the report's datasets whether or not it succeeds.
  run_.writeFault = session().cacheWriteFault();
  document_ = ExportarReportePDF(report_, functions, run_, session().cacheFolder(), session().cacheUrl());
  // The address is set only after a successful export; a failure throws first and the frame keeps
  // no address.
  UniURLFrame1->setUrl(document_.url);
}

void TfrmReportePreview::UniButton1Click() {
  close(ui::ModalResult::Cancel);
}

}  // namespace orva::reports
