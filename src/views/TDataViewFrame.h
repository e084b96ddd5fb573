// The frame every direct-load data view derives from: the top panel with
// "Cargar información" (and, for views with a period, the "Fecha Inicial" /
// "Fecha Final" pickers), the load timer, and the areas that hold a grid with
// its three export buttons.
//
// A direct load: the click checks the start date (views that apply the
// minimum start date rule), disables the button, masks the frame and arms a
// 1000 ms browser timer; the timer's event, in a following request, runs the
// view's load (cargar) and then, in every case, removes the mask and enables
// the button. A failure of the load reaches the framework's error report.
//
// A screen derives from it, builds its controls in its constructor with the
// helpers below, and gives its texts and statements. Created by the main
// window in a tab and destroyed with the tab; used by its session's requests
// only. Destroying the frame closes the grid queries (they belong to the
// session module and stay there).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/DateTime.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/ui/Grid.h"
#include "views/DataViewGrid.h"

namespace orva::session {
class TUniMainModule;
}

namespace orva::views {

class TDataViewFrame : public ui::Frame {
 public:
  ~TDataViewFrame() override;

  // The load button and its timer.
  void btnCargarInfoClick();
  void UniTimer1Timer();

  // Rows per page of the view grids.
  static constexpr int kPageSize = 25;

  // The default start of a period: `sectionStart` when it is on or after the
  // day `months` months before `today`, otherwise that day.
  static db::DateTime defaultStart(const db::DateTime& today, const db::DateTime& sectionStart, int months);
  // The same day `months` months earlier (the month's last day when the day
  // does not exist there).
  static db::DateTime monthsBefore(const db::DateTime& day, int months);

  // The display format of numeric columns (shown right-aligned).
  static constexpr const char* kNumberFormat = "########0.########";

  // A grid column as the views declare it: the grid's column and the
  // placeholder of its filter editor.
  struct ViewColumn {
    std::string field;
    std::string title;
    int width = 100;
    std::string filter = "text";  // "text", "date" or "" (none)
    std::string displayFormat;    // "DD/MM/YYYY", "########0.########" or ""
    std::string placeholder;
    bool sortable = true;
    // "right" for whole numbers shown in their plain form; "" aligns by the
    // display format (numbers right, the rest left).
    std::string align;
  };

  ui::Panel* UniPanel1 = nullptr;  // top panel
  ui::Button* btnCargarInfo = nullptr;
  ui::DatePicker* cbFechaIni = nullptr;
  ui::DatePicker* cbFecha = nullptr;
  ui::Timer* UniTimer1 = nullptr;

 protected:
  // Names of the top panel's controls (a frame holding two views gives the
  // second its own names).
  struct ControlNames {
    std::string topPanel = "UniPanel1";
    std::string fechaIni = "cbFechaIni";
    std::string fecha = "cbFecha";
    std::string cargar = "btnCargarInfo";
    std::string timer = "UniTimer1";
  };

  // Texts and rules of the view's load.
  struct LoadParams {
    std::string hint;      // tab caption
    std::string loadMask;  // message over the frame while loading
    bool period = false;   // "Fecha Inicial" / "Fecha Final"
    bool minimumStartRule = false;
    ControlNames names = {};
  };

  // One grid with its bottom panel of export buttons.
  struct GridArea {
    ui::Panel* panel = nullptr;
    ui::Grid* grid = nullptr;
    ui::Button* btnExcel = nullptr;
    ui::Button* btnCSV = nullptr;
    ui::Button* btnReporte = nullptr;
  };

  TDataViewFrame(ui::Control* parent, std::string name, LoadParams params);

  // The session module of the running request; throws when there is none.
  static session::TUniMainModule& module();

  // Creates a grid (client-aligned in `parent`) and its bottom panel with
  // "Exportar a Excel", "Exportar a CSV" and "Exportar Todo a REPORTE".
  // Names: `gridName`, and the buttons btnExportarExcel, btnExportarCSV,
  // btnExportarReporte followed by `suffix`.
  GridArea addGridArea(ui::Control* parent, const std::string& gridName, const std::string& suffix,
                       std::vector<ViewColumn> columns, const std::string& loadingText);
  // Binds a grid area's events to `view` (filter, clear, sort, exports).
  void bind(const GridArea& area, DataViewGrid& view);
  // Controls that take the session's panel colour at frame creation.
  void colourWithPanels(ui::Control* control) { coloured_.push_back(control); }
  // Frame creation: panel colours, company record re-read, the period's
  // defaults (`start`; the end is today). Called by the screen's constructor.
  void frameCreate(const db::DateTime& start = {});

  // Closes `query`, gives it `sql` and opens it (all rows); the grid's filter
  // boxes are emptied and the grid is told in every case.
  static void loadQuery(db::Query& query, ui::Grid& grid, const std::string& sql);

  // The view's work when the timer fires: build the statements and open the
  // grid queries.
  virtual void cargar() = 0;
  // The activity log text after "El usuario de " + login.
  virtual std::string logText() const = 0;

  // The picker's day; the zero date (30/12/1899) when none is chosen.
  static db::DateTime pickedDate(const ui::DatePicker* picker);
  db::DateTime fechaIni() const { return pickedDate(cbFechaIni); }
  db::DateTime fechaFin() const { return pickedDate(cbFecha); }
  // The period's log text: "del 'dd/mm/yyyy' al 'dd/mm/yyyy' ".
  std::string periodText() const;

  // The text of the last load (its log text: module and period).
  std::string loadContext_;

  // Queries the frame closes when it is destroyed.
  std::vector<db::Query*> ownQueries_;

 protected:
  // The minimum start date rule: false (and the message shown) when
  // "Fecha Inicial" lies before the section start.
  bool startDateAllowed();

 private:
  LoadParams params_;
  std::vector<ui::Control*> coloured_;
};

}  // namespace orva::views
