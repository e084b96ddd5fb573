// The report preview: a modal window (client area 865 x 494, no title bar,
// resizable) that shows a generated report's PDF in an embedded frame, with
// "Cerrar" in a 25-pixel bar across its bottom.
//
// Just before the window is shown (UniFormBeforeShow, run by
// Session::showModal) the session's loaded report is prepared and written to
// a new file of the session's cache folder, and the frame points at that
// file's address; the report's datasets are closed afterwards, also when the
// export fails, and then the failure reaches whoever showed the window and
// nothing is shown. Closing the window leaves the file in the cache.
//
// Owned by its session (its stack of modal windows); used by that session's
// requests only. The SessionReport belongs to the reports screen, which
// outlives the window (the window covers the screen while it is open).
#pragma once

#include <string>

#include "platform/report/ReportEngine.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "reports/ReportPreview.h"
#include "reports/SessionReport.h"

namespace orva::reports {

class TfrmReportePreview : public ui::Form {
 public:
  // `run` is what the session gives to the preparation (sessionReportRun).
  TfrmReportePreview(ui::Session& session, SessionReport& report, report::ReportRun run);

  void UniFormBeforeShow();
  void UniButton1Click();

  // The document written by the last UniFormBeforeShow.
  const PreviewDocument& document() const { return document_; }

  ui::URLFrame* UniURLFrame1;
  ui::Button* UniButton1;

 private:
  SessionReport& report_;
  report::ReportRun run_;
  PreviewDocument document_;
};

}  // namespace orva::reports
