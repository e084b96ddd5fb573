// The company frame: the taxpayer's record at the top and the company's
// addresses from all client databases in a grid below. Read-only.
//
// Created by the main window in a tab; used by its session's requests only.
// The address query belongs to the session module and is read once per
// session; the company record is re-read each time the frame opens.
#pragma once

#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/ui/Grid.h"
#include "views/QueryRowSource.h"

namespace orva::shell {

class TfrmEmpresa : public ui::Frame {
 public:
  TfrmEmpresa(ui::Control* parent, std::string name);

  void UniFrameCreate();

  // Statement pieces of the address query.
  static const char* const kSelect;
  static const char* const kSQLConsulta;

  std::string Select;
  std::string SQLConsulta;
  std::string SQL;

  ui::Panel* UniPanel1;
  ui::Edit* edtCorto;
  ui::ComboBox* cbTipoEmpresa;
  ui::Edit* edtRazon;
  ui::Edit* edtRFC;
  ui::Edit* edtIMMEX;
  ui::Label* lblDomicilios;
  ui::Grid* UniDBGrid1;

 private:
  void showCompany();

  // The addresses grid's rows: the session module's address query.
  views::QueryRowSource addresses_;
};

}  // namespace orva::shell
