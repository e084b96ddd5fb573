// The frame of the two part catalogues (products and materials): the load
// button with the check box "Muestra solo Partes activas", one grid of parts
// with their Mexican tariff classification, and its exports. The catalogues
// differ only in the part types they list and in their texts, which the
// screens give (TfrmProductos, TfrmMateriales).
//
// Same ownership and threading as TDataViewFrame.
#pragma once

#include <string>

#include "views/TDataViewFrame.h"

namespace orva::views {

class TPartCatalogFrame : public TDataViewFrame {
 public:
  // The outer select list handed to EnunciadoSQL.
  static const char* const kSelect;
  // The statement for one database ("@NOMBREBD"): `soloActivas` adds the
  // active-parts condition; `typeCondition` is the part-type condition.
  static std::string consulta(bool soloActivas, const std::string& typeCondition);
  // The condition every filtered statement of the grid carries.
  static const char* const kCondicionBase;

  std::string SQL;
  std::string Select;
  std::string SQLConsulta;

  ui::CheckBox* chkSoloActivas = nullptr;

 protected:
  struct CatalogTexts {
    std::string hint;
    std::string loadMask;
    std::string logText;
    std::string gridName;
    std::string typeCondition;
    std::string exportBaseName;
    std::string titleStart;  // "Catálogo de Productos"
    std::string reportFilePrefix;
    int widthTipo, widthFraccion, widthNico, widthUMT;
  };

  TPartCatalogFrame(ui::Control* parent, std::string name, db::Query& query, CatalogTexts texts);

  void cargar() override;
  std::string logText() const override { return texts_.logText; }

  GridArea area_;
  DataViewGrid view_;

 private:
  static DataViewGridParams gridParams(const CatalogTexts& texts);

  CatalogTexts texts_;
  db::Query& query_;
};

}  // namespace orva::views
