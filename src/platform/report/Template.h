// A report template: page, fonts, datasets and bands, read from the XML text
// that administrators write (the format is described in docs/REPORTS.md).
//
// Template::parse checks the whole text before anything is printed: XML,
// element and attribute names, numbers, colours and every expression; a
// damaged template raises TemplateError with a Spanish message that says
// where. Measures are millimetres. The application may change a dataset's
// statement and parameter values after loading (the statements of the
// period reports are built by the application). A Template is a value:
// copy it freely; one thread uses a copy at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/report/Expression.h"
#include "platform/report/Value.h"

namespace orva::report {

struct Color {
  double r = 0, g = 0, b = 0;
};

enum class Align { Left, Center, Right };
enum class VAlign { Top, Center, Bottom };

struct FontDef {
  std::string id;
  std::string family = "DejaVu Sans";
  double size = 9;  // points
  bool bold = false;
  bool italic = false;
};

struct TextObject {
  double x = 0, y = 0, width = 0, height = 0;
  TextTemplate text;
  std::size_t font = 0;  // index into Template::fonts
  Align align = Align::Left;
  VAlign valign = VAlign::Top;
  bool wrap = false;     // word wrap inside the width
  bool stretch = false;  // the band grows to show all wrapped lines
  Color color;
  std::optional<Color> fill;
  bool frame = false;        // a thin rectangle around the object
  std::string numberFormat;  // "#,##0.00"; empty: shortest form
  std::string dateFormat;    // "dd/mm/yyyy hh:nn"; empty: dd/mm/yyyy
};

struct LineObject {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double lineWidth = 0.2;  // millimetres
  Color color;
};

struct RectObject {
  double x = 0, y = 0, width = 0, height = 0;
  double lineWidth = 0.2;
  Color color;
  std::optional<Color> fill;
};

// A picture that the application hands over by name (for example "logo"):
// templates never name files.
struct ImageObject {
  double x = 0, y = 0, width = 0, height = 0;
  std::string name;
};

using BandObject = std::variant<TextObject, LineObject, RectObject, ImageObject>;

struct Band {
  bool present = false;
  double height = 0;
  std::vector<BandObject> objects;
};

struct DetailBand {
  std::string dataset;
  Band band;
};

struct GroupDef {
  Expression key;  // a new group starts when its value changes
  Band header, footer;
  // When a group goes on over a page break its header is printed again at
  // the top of the next page, with this text after its first text object.
  bool repeatHeader = true;
  std::string continued = "(continúa)";
  // When given, the footer is printed once per distinct value of this
  // expression among the group's rows (in order of first appearance), its
  // aggregates over those rows only and its fields from the first of them:
  // one total line per unit of measure.
  std::optional<Expression> footerBy;
  // Printed once per group, after its footer, with the group's last master
  // row as the link (for example the taxes of one declaration).
  std::vector<DetailBand> details;
};

struct ParameterDef {
  std::string name;
  Value value;
};

struct DatasetDef {
  std::string name;
  std::string description;  // "Main" marks the dataset that gets the period
  std::string statement;
  std::vector<ParameterDef> parameters;
  std::string master;         // detail datasets: the master's name
  std::string linkField;      // the master's field whose value ...
  std::string linkParameter;  // ... this parameter receives for each master row
  // Every (parameter, master field) pair of the link, the one above first.
  std::vector<std::pair<std::string, std::string>> links;

  // The parameter of that name (any case), or nullptr.
  ParameterDef* parameter(std::string_view name);
  const ParameterDef* parameter(std::string_view name) const;
};

class Template {
 public:
  static Template parse(std::string_view xml);

  std::string name;   // the report's own name attribute
  std::string title;  // document title for the PDF
  double pageWidth = 210, pageHeight = 297;
  double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;
  std::vector<FontDef> fonts;  // index 0 is the default font
  std::vector<DatasetDef> datasets;

  Band reportTitle, pageHeader, columnHeader, pageFooter, reportSummary;
  std::optional<Expression> summaryBy;  // as GroupDef::footerBy, over all rows
  std::vector<GroupDef> groups;         // outer to inner
  std::string masterDataset;
  Band masterData;
  std::vector<DetailBand> details;

  int aggregateSlots = 0;
  std::vector<int> summarySlots;                   // aggregates of the summary
  std::vector<std::vector<int>> groupFooterSlots;  // per group
  bool usesTotalPages = false;

  DatasetDef* dataset(std::string_view name);
  const DatasetDef* dataset(std::string_view name) const;
};

}  // namespace orva::report
