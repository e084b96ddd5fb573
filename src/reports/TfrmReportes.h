// The reports screen: the period reports of temporarily imported goods as
// PDF documents for a chosen date range.
//
// A report starts with a confirmation; on Yes the report buttons are disabled,
// the frame is masked and a one-shot timer fires about a second later, so
// that the browser shows the mask before the long generation. The
// generation raises the request time-outs, loads the report and shows the
// preview window (TfrmReportePreview), which writes a new PDF in the
// session's cache as it opens; whatever happens, the mask goes, the
// time-outs are lowered and the buttons are enabled again. A failure reaches
// the user as a message.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "reports/SessionReport.h"

namespace orva::reports {

class TfrmReportes : public ui::Frame {
 public:
  TfrmReportes(ui::Control* parent, std::string name);

  void UniFrameCreate();
  void UniBitBtn7Click();
  void UniBitBtn2Click();
  void UniBitBtn3Click();
  void UniBitBtn4Click();
  void UniBitBtn1Click();
  void UniTimer1Timer();
  std::string GenReportPDF(const std::string& NombreReporte, int TopValue);

  std::string FReporteActual;
  std::string lastPdfUrl;  // the document the last preview showed

  ui::Panel* UniPanel3;
  ui::DatePicker* cbFechaIni;
  ui::DatePicker* cbFecha;
  ui::SpinEdit* TopValue;
  ui::Button* UniBitBtn7;
  ui::Button* UniBitBtn2;
  ui::Button* UniBitBtn3;
  ui::Button* UniBitBtn4;
  ui::Button* UniBitBtn1;
  ui::Timer* UniTimer1;

 private:
  void startReport(const char* templateName, const char* maskText, const char* logWords);
  void setReportButtonsEnabled(bool enabled);
  std::unique_ptr<SessionReport> report_;
};

}  // namespace orva::reports
