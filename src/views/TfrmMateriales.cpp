/*
 * Builds the materials catalogue by giving the shared part-catalogue frame the materials query,
 * its texts and settings and the part-type condition, then sending the grid's filter, clear and
 * sort events on to that frame's view.
 */
#include "views/TfrmMateriales.h"

#include "session/TUniMainModule.h"

namespace orva::views {

// NOT IN leaves out the listed types, and a NULL Tim_Clave makes the test unknown, so parts
// without a type are left out too.
const char* const TfrmMateriales::kTipoParte =
    " (Ca_Parte.Tim_Clave NOT IN ('PT', 'SUB', 'EQ', 'HERR', 'MAQ', 'REF', 'CONT')) ";

TfrmMateriales::TfrmMateriales(ui::Control* parent, std::string name)
    : TPartCatalogFrame(parent, std::move(name), module().qryCa_Materiales,
                        {
                            "Catálogo del Materiales",
                            "Cargando información de MATERIALES... Por favor, espere.",
                            " consultó el catálogo de materiales.",
                            "dbgMateriales",
                            kTipoParte,
                            "CatMateriales",
                            "Catálogo de Materiales",
                            "OrvaAnexo24Materiales",
                            87,
                            102,
                            53,
                            80,
                        }),
      dbgMateriales(area_.grid) {
  // The initializer list has already taken dbgMateriales from area_.grid, so its handlers can be
  // attached here.
  dbgMateriales->OnColumnFilter = [this] { dbgMaterialesColumnFilter(); };
  dbgMateriales->OnClearFilters = [this] { dbgMaterialesClearFilters(); };
  dbgMateriales->OnColumnSort = [this](const std::string& field, bool ascending) {
    dbgMaterialesColumnSort(field, ascending);
  };
}

}  // namespace orva::views
