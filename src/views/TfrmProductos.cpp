/*
 * Builds the products catalogue on the shared part-catalogue frame, passing the products query,
 * its texts and settings and the part-type condition, and then sends the grid's filter, clear and
 * sort events to that frame's view.
 */
#include "views/TfrmProductos.h"

#include "session/TUniMainModule.h"

namespace orva::views {

// Only parts of the two listed types pass; any other type, or a NULL one, fails the IN test.
const char* const TfrmProductos::kTipoParte = " (Ca_Parte.Tim_Clave IN ('PT', 'SUB')) ";

TfrmProductos::TfrmProductos(ui::Control* parent, std::string name)
    : TPartCatalogFrame(parent, std::move(name), module().qryCa_Productos,
                        {
                            "Catálogo del Productos",
                            "Cargando información de PRODUCTOS... Por favor, espere.",
                            " consultó el catálogo de productos.",
                            "dbgProductos",
                            kTipoParte,
                            "CatProductos",
                            "Catálogo de Productos",
                            "OrvaAnexo24Productos",
                            83,
                            106,
                            56,
                            79,
                        }),
      dbgProductos(area_.grid) {
  // dbgProductos already points at area_.grid here, so the events can be wired in the body.
  dbgProductos->OnColumnFilter = [this] { dbgProductosColumnFilter(); };
  dbgProductos->OnClearFilters = [this] { dbgProductosClearFilters(); };
  dbgProductos->OnColumnSort = [this](const std::string& field, bool ascending) {
    dbgProductosColumnSort(field, ascending);
  };
}

}  // namespace orva::views
