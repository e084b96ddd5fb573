/*
 * Turns the XML text of a report template into a Template, rejecting anything it does not
 * recognise with a TemplateError that names the line and column. Template::parse loads the text
 * with pugixml and hands the root element to a Reader. The Reader fills the Template in two passes
 * over the root's children, fonts first and everything else second, then cross-checks the datasets
 * against the bands that use them. Every expression and text template is parsed here, and a
 * running aggregate-slot count on the Template is advanced by each one's aggregates. Reader holds
 * the Template by reference and a view of the source text, so it lives only inside
 * Template::parse.
 */
#include "platform/report/Template.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <pugixml.hpp>
#include <set>

#include "platform/base/Text.h"
#include "platform/report/ReportError.h"

namespace orva::report {

namespace {

// Maps a pugixml parse status to a short Spanish reason; any status not listed falls back to the
// generic message.
const char* parseStatusText(pugi::xml_parse_status status) {
  switch (status) {
    case pugi::status_no_document_element:
      return "el texto no es XML: está vacío o no tiene elemento raíz";
    case pugi::status_unrecognized_tag:
    case pugi::status_bad_start_element:
    case pugi::status_bad_end_element:
      return "una etiqueta está mal escrita";
    case pugi::status_end_element_mismatch:
      return "una etiqueta de cierre no corresponde a la que abre";
    case pugi::status_bad_attribute:
      return "un atributo está mal escrito";
    case pugi::status_bad_cdata:
    case pugi::status_bad_comment:
    case pugi::status_bad_pcdata:
    case pugi::status_bad_pi:
    case pugi::status_bad_doctype:
      return "una sección del texto está mal escrita";
    default:
      break;
  }
  return "el texto no es XML válido";
}

// Line and column (from 1) of a byte offset.
std::pair<int, int> lineColumn(std::string_view text, std::ptrdiff_t offset) {
  int line = 1, column = 1;
  for (std::ptrdiff_t i = 0; i < offset && i < static_cast<std::ptrdiff_t>(text.size()); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return {line, column};
}

// Fills the referenced Template from a parsed <report> element. Every method that finds something
// wrong calls fail, which throws, so Template::parse returns a Template only when the whole tree
// was accepted.
class Reader {
 public:
  explicit Reader(Template& t) : t_(t) {}

  void read(const pugi::xml_node& root) {
    if (std::strcmp(root.name(), "report") != 0)
      fail(root, "el elemento raíz debe ser <report> y es <" + std::string(root.name()) + ">");
    allowAttributes(root, {"name", "title"});
    t_.name = root.attribute("name").as_string();
    t_.title = root.attribute("title").as_string();
    // Index 0 is the built-in default font, pushed before any <font> so that text objects without
    // a font attribute resolve to it; a <font id="default"> later overwrites this entry in place.
    t_.fonts.push_back(FontDef{"default"});
    // Fonts and datasets first: bands refer to them.
    for (pugi::xml_node n : root.children()) {
      if (n.type() != pugi::node_element) continue;
      std::string name = n.name();
      if (name == "font")
        readFont(n);
      else if (name == "fonts") {
        for (pugi::xml_node f : n.children("font")) readFont(f);
      }
    }
    // All fonts are known by now, so bands can name fonts declared anywhere in the file. Datasets
    // are only cross-checked in check, after every child is read, so their order against bands
    // does not matter. Band heights are checked against the page height in force when the band is
    // read, so a <page> placed after a band does not apply to that band's check.
    for (pugi::xml_node n : root.children()) {
      if (n.type() != pugi::node_element) continue;
      std::string name = n.name();
      if (name == "font" || name == "fonts") continue;
      if (name == "page")
        readPage(n);
      else if (name == "dataset")
        readDataset(n);
      else if (name == "datasets") {
        for (pugi::xml_node d : n.children()) {
          if (d.type() != pugi::node_element) continue;
          if (std::strcmp(d.name(), "dataset") != 0) fail(d, "se esperaba <dataset>");
          readDataset(d);
        }
      } else if (name == "reportTitle")
        readBand(n, t_.reportTitle, false);
      else if (name == "pageHeader")
        readBand(n, t_.pageHeader, false);
      else if (name == "columnHeader")
        readBand(n, t_.columnHeader, false);
      else if (name == "pageFooter")
        readBand(n, t_.pageFooter, false);
      else if (name == "reportSummary") {
        // The summary may use aggregates, whose slot numbers go to summarySlots; its "by"
        // expression may not.
        readBand(n, t_.reportSummary, true, &t_.summarySlots, {"by"});
        if (n.attribute("by")) t_.summaryBy = parseExpression(n, requiredText(n, "by"), false);
      } else if (name == "group")
        readGroup(n);
      else if (name == "masterData") {
        // Gives a message of its own, although readBand's repeated-band check would also catch it.
        // The dataset name is stored before the band is read.
        if (t_.masterData.present) fail(n, "sólo puede haber una banda <masterData>");
        allowAttributes(n, {"dataset", "height"});
        t_.masterDataset = requiredText(n, "dataset");
        readBand(n, t_.masterData, false, nullptr, {"dataset"});
      } else if (name == "detailData") {
        // Any number of top-level detail bands is allowed; check verifies that each uses a dataset
        // whose master is the master band's dataset.
        DetailBand d;
        d.dataset = requiredText(n, "dataset");
        readBand(n, d.band, false, nullptr, {"dataset"});
        t_.details.push_back(std::move(d));
      } else {
        fail(n, "elemento desconocido <" + name + ">");
      }
    }
    check(root);
  }

 private:
  [[noreturn]] void fail(const pugi::xml_node& n, const std::string& why) {
    auto [line, column] = lineColumn(source_, n.offset_debug());
    throw TemplateError("La plantilla del reporte está dañada (línea " + std::to_string(line) + ", columna " +
                        std::to_string(column) + "): " + why + ".");
  }

 public:
  // Public so that Template::parse can point it at the text the nodes were parsed from.
  std::string_view source_;

 private:
  // Every attribute of n must appear in one of the two lists, and the first unknown one fails. The
  // second list lets readBand callers add band-specific attributes to the common ones.
  void allowAttributes(const pugi::xml_node& n, std::initializer_list<const char*> allowed,
                       std::initializer_list<const char*> more = {}) {
    for (pugi::xml_attribute a : n.attributes()) {
      bool ok = false;
      for (const char* name : allowed) ok = ok || std::strcmp(a.name(), name) == 0;
      for (const char* name : more) ok = ok || std::strcmp(a.name(), name) == 0;
      if (!ok) fail(n, "atributo desconocido \"" + std::string(a.name()) + "\" en <" + n.name() + ">");
    }
  }

  // An attribute that is present but empty counts as missing.
  std::string requiredText(const pugi::xml_node& n, const char* attr) {
    pugi::xml_attribute a = n.attribute(attr);
    if (!a || !*a.value()) fail(n, "falta el atributo \"" + std::string(attr) + "\" en <" + n.name() + ">");
    return a.value();
  }

  // The whole value must be a finite number between -10000 and 10000: "12.5" passes, while "12mm"
  // and "" fail. strtod skips leading spaces, but trailing ones leave end on a space and fail. A
  // missing attribute fails when required and otherwise yields fallback, which is not
  // range-checked.
  double number(const pugi::xml_node& n, const char* attr, double fallback, bool required = false) {
    pugi::xml_attribute a = n.attribute(attr);
    if (!a) {
      if (required) fail(n, "falta el atributo \"" + std::string(attr) + "\" en <" + n.name() + ">");
      return fallback;
    }
    char* end = nullptr;
    double d = std::strtod(a.value(), &end);
    if (!*a.value() || *end != '\0' || !std::isfinite(d) || d < -10000 || d > 10000)
      fail(n, "el atributo \"" + std::string(attr) + "\" debe ser un número y es \"" + a.value() + "\"");
    return d;
  }

  // Only the exact strings true, 1, false and 0 are accepted, and an absent attribute means false.
  // fail never returns, so no return follows it.
  bool flag(const pugi::xml_node& n, const char* attr) {
    pugi::xml_attribute a = n.attribute(attr);
    if (!a) return false;
    std::string v = a.value();
    if (v == "true" || v == "1") return true;
    if (v == "false" || v == "0") return false;
    fail(n, "el atributo \"" + std::string(attr) + "\" debe ser true o false");
  }

  // Requires exactly seven characters, a # and six hex digits. Each pair becomes a component from
  // 0 to 1, so "#FF8000" gives r 1.0, g about 0.502 (128/255) and b 0.0.
  std::optional<Color> color(const pugi::xml_node& n, const char* attr) {
    pugi::xml_attribute a = n.attribute(attr);
    if (!a) return std::nullopt;
    std::string v = a.value();
    bool ok = v.size() == 7 && v[0] == '#';
    for (std::size_t i = 1; ok && i < v.size(); ++i) ok = std::isxdigit(static_cast<unsigned char>(v[i]));
    if (!ok) fail(n, "el color \"" + v + "\" debe escribirse como #RRGGBB");
    auto hex = [&](std::size_t i) { return std::strtol(v.substr(i, 2).c_str(), nullptr, 16) / 255.0; };
    return Color{hex(1), hex(3), hex(5)};
  }

  // Size defaults to 9 points and must lie in (0, 200]. A repeated id replaces the earlier
  // definition in place, keeping its index, so the last definition of an id wins.
  void readFont(const pugi::xml_node& n) {
    allowAttributes(n, {"id", "family", "size", "bold", "italic"});
    FontDef f;
    f.id = requiredText(n, "id");
    f.family = n.attribute("family").as_string("DejaVu Sans");
    f.size = number(n, "size", 9);
    if (f.size <= 0 || f.size > 200) fail(n, "el tamaño de la fuente debe estar entre 0 y 200 puntos");
    f.bold = flag(n, "bold");
    f.italic = flag(n, "italic");
    for (FontDef& existing : t_.fonts)
      if (existing.id == f.id) {
        existing = f;  // a font "default" replaces the built-in default
        return;
      }
    t_.fonts.push_back(f);
  }

  void readPage(const pugi::xml_node& n) {
    allowAttributes(
        n, {"size", "orientation", "width", "height", "marginLeft", "marginTop", "marginRight", "marginBottom"});
    // Each <page> resets every measure, so the last one read wins. The named size sets the base
    // dimensions, and the width and height attributes may then override either one. Landscape
    // swaps the two only when the page is taller than wide.
    std::string size = n.attribute("size").as_string("");
    if (size.empty() || text::iequals(size, "A4")) {
      t_.pageWidth = 210, t_.pageHeight = 297;
    } else if (text::iequals(size, "Letter") || text::iequals(size, "Carta")) {
      t_.pageWidth = 215.9, t_.pageHeight = 279.4;
    } else if (text::iequals(size, "Legal") || text::iequals(size, "Oficio")) {
      t_.pageWidth = 215.9, t_.pageHeight = 355.6;
    } else {
      fail(n, "tamaño de página desconocido \"" + size + "\" (A4, Letter o Legal)");
    }
    t_.pageWidth = number(n, "width", t_.pageWidth);
    t_.pageHeight = number(n, "height", t_.pageHeight);
    std::string orientation = n.attribute("orientation").as_string("portrait");
    if (orientation == "landscape") {
      if (t_.pageWidth < t_.pageHeight) std::swap(t_.pageWidth, t_.pageHeight);
    } else if (orientation != "portrait") {
      fail(n, "la orientación debe ser portrait o landscape");
    }
    t_.marginLeft = number(n, "marginLeft", 10);
    t_.marginTop = number(n, "marginTop", 10);
    t_.marginRight = number(n, "marginRight", 10);
    t_.marginBottom = number(n, "marginBottom", 10);
    // The page must be at least 50 mm each way, and the margins must leave more than 10 mm of
    // printable width and height. On A4, for example, the left and right margins together must
    // stay under 200 mm.
    if (t_.pageWidth < 50 || t_.pageHeight < 50 || t_.marginLeft < 0 || t_.marginTop < 0 || t_.marginRight < 0 ||
        t_.marginBottom < 0 || t_.marginLeft + t_.marginRight >= t_.pageWidth - 10 ||
        t_.marginTop + t_.marginBottom >= t_.pageHeight - 10)
      fail(n, "las medidas de la página o de sus márgenes no son válidas");
  }

  void readDataset(const pugi::xml_node& n) {
    allowAttributes(n, {"name", "description", "master", "link"});
    DatasetDef d;
    d.name = requiredText(n, "name");
    // Names are unique ignoring case, because Template::dataset compares with iequals.
    if (t_.dataset(d.name)) fail(n, "el conjunto de datos \"" + d.name + "\" está repetido");
    d.description = n.attribute("description").as_string();
    d.master = n.attribute("master").as_string();
    std::string link = n.attribute("link").as_string();
    // link is read only for a dataset that names a master; on any other dataset it is ignored.
    if (!d.master.empty()) {
      if (link.empty()) fail(n, "un detalle necesita el atributo \"link\" (Parametro=CampoDelMaestro)");
      // "P=F" or "F", several separated by commas.
      for (std::size_t from = 0; from <= link.size();) {
        std::size_t comma = link.find(',', from);
        if (comma == std::string::npos) comma = link.size();
        std::string item = link.substr(from, comma - from);
        from = comma + 1;
        const auto eq = item.find('=');
        std::string parameter(text::trim(item.substr(0, eq)));
        std::string field = eq == std::string::npos ? parameter : std::string(text::trim(item.substr(eq + 1)));
        if (parameter.empty() || field.empty()) fail(n, "el enlace \"" + link + "\" no es válido");
        d.links.emplace_back(std::move(parameter), std::move(field));
      }
      // links is non-empty here, because a non-empty link either yields at least one pair or
      // fails. The first pair also fills the single-link fields.
      d.linkParameter = d.links.front().first;
      d.linkField = d.links.front().second;
    }
    for (pugi::xml_node c : n.children()) {
      if (c.type() != pugi::node_element) continue;
      std::string name = c.name();
      if (name == "statement") {
        // A repeated <statement> replaces the earlier one.
        d.statement = c.text().as_string();
      } else if (name == "parameter") {
        allowAttributes(c, {"name", "value", "type"});
        ParameterDef p;
        p.name = requiredText(c, "name");
        std::string type = c.attribute("type").as_string("text");
        pugi::xml_attribute v = c.attribute("value");
        if (type != "text" && type != "number" && type != "date")
          fail(c, "tipo de parámetro desconocido \"" + type + "\" (text, number o date)");
        if (!v) {
          // No value: the application sets it before the report runs.
        } else if (type == "number") {
          // The value goes through number(), so a number parameter shares its -10000 to 10000
          // range.
          p.value = Value(number(c, "value", 0));
        } else if (type == "text") {
          p.value = Value(std::string(v.value()));
        } else if (type == "date") {
          // The text must begin with yyyy-mm-dd, with a month from 1 to 12 and a day from 1 to 31.
          int y = 0, m = 0, dd = 0;
          if (std::sscanf(v.value(), "%4d-%2d-%2d", &y, &m, &dd) != 3 || m < 1 || m > 12 || dd < 1 || dd > 31)
            fail(c, "la fecha \"" + std::string(v.value()) + "\" debe escribirse como aaaa-mm-dd");
          p.value = Value(DateTime{y, m, dd});
        }
        d.parameters.push_back(std::move(p));
      } else {
        fail(c, "elemento desconocido <" + name + "> dentro de <dataset>");
      }
    }
    // Each link parameter not declared explicitly is added with an empty Value, so every parameter
    // the link names exists in parameters (looked up ignoring case).
    for (const auto& [parameter, field] : d.links)
      if (!d.parameter(parameter)) d.parameters.push_back({parameter, Value()});
    t_.datasets.push_back(std::move(d));
  }

  void readGroup(const pugi::xml_node& n) {
    allowAttributes(n, {"expression"});
    GroupDef g;
    // A group key may not contain aggregates; the footer's aggregate slots are collected in
    // footerSlots.
    g.key = parseExpression(n, requiredText(n, "expression"), false);
    std::vector<int> footerSlots;
    for (pugi::xml_node c : n.children()) {
      if (c.type() != pugi::node_element) continue;
      std::string name = c.name();
      if (name == "groupHeader") {
        readBand(c, g.header, false, nullptr, {"repeat", "continued"});
        // repeat and continued change the defaults only when written; an empty continued attribute
        // gives an empty text.
        if (c.attribute("repeat")) g.repeatHeader = flag(c, "repeat");
        if (c.attribute("continued")) g.continued = c.attribute("continued").as_string();
      } else if (name == "groupFooter") {
        readBand(c, g.footer, true, &footerSlots, {"by"});
        if (c.attribute("by")) g.footerBy = parseExpression(c, requiredText(c, "by"), false);
      } else if (name == "detailData") {
        DetailBand d;
        d.dataset = requiredText(c, "dataset");
        readBand(c, d.band, false, nullptr, {"dataset"});
        g.details.push_back(std::move(d));
      } else
        fail(c, "elemento desconocido <" + name + "> dentro de <group>");
    }
    // groups and groupFooterSlots grow together, so groupFooterSlots[i] holds the slots of
    // groups[i], and it is an empty list when that group has no footer aggregates.
    t_.groups.push_back(std::move(g));
    t_.groupFooterSlots.push_back(std::move(footerSlots));
  }

  // A parse error is rethrown through fail so that it carries the node's position. aggregateSlots
  // is passed to the parser and then advances by the aggregates found, so after reading it is the
  // total over the whole template.
  Expression parseExpression(const pugi::xml_node& n, const std::string& text, bool aggregatesAllowed) {
    Expression e;
    try {
      e = Expression::parse(text, t_.aggregateSlots);
    } catch (const ExpressionError& error) {
      fail(n, error.what());  // the expression's own message, placed in the template
    }
    if (!aggregatesAllowed && !e.aggregates().empty())
      fail(n, "las funciones Sum, Count, Min, Max y Avg sólo pueden usarse en <groupFooter> y <reportSummary>");
    t_.aggregateSlots += static_cast<int>(e.aggregates().size());
    return e;
  }

  void readBand(const pugi::xml_node& n, Band& band, bool aggregatesAllowed, std::vector<int>* slots = nullptr,
                std::initializer_list<const char*> moreAttributes = {}) {
    // height is always allowed, and callers add band-specific attributes. Each Band can be filled
    // by only one element; a second one fails.
    allowAttributes(n, {"height"}, moreAttributes);
    if (band.present) fail(n, "la banda <" + std::string(n.name()) + "> está repetida");
    band.present = true;
    // Height is required and must lie between 0 and the page height known at this point.
    band.height = number(n, "height", 0, true);
    if (band.height < 0 || band.height > t_.pageHeight) fail(n, "la altura de la banda no es válida");
    for (pugi::xml_node c : n.children()) {
      if (c.type() != pugi::node_element) continue;
      std::string name = c.name();
      if (name == "text") {
        allowAttributes(c, {"x", "y", "width", "height", "font", "align", "valign", "wrap", "stretch", "color", "fill",
                            "frame", "format", "dateFormat"});
        TextObject t;
        t.x = number(c, "x", 0, true);
        t.y = number(c, "y", 0, true);
        t.width = number(c, "width", 0, true);
        t.height = number(c, "height", 0, true);
        std::string font = c.attribute("font").as_string("default");
        bool found = false;
        // Font ids match case-sensitively, unlike dataset names.
        for (std::size_t i = 0; i < t_.fonts.size() && !found; ++i)
          if (t_.fonts[i].id == font) t.font = i, found = true;
        if (!found) fail(c, "la fuente \"" + font + "\" no está declarada");
        std::string align = c.attribute("align").as_string("left");
        if (align == "left")
          t.align = Align::Left;
        else if (align == "center")
          t.align = Align::Center;
        else if (align == "right")
          t.align = Align::Right;
        else
          fail(c, "la alineación debe ser left, center o right");
        std::string valign = c.attribute("valign").as_string("top");
        if (valign == "top")
          t.valign = VAlign::Top;
        else if (valign == "center")
          t.valign = VAlign::Center;
        else if (valign == "bottom")
          t.valign = VAlign::Bottom;
        else
          fail(c, "la alineación vertical debe ser top, center o bottom");
        t.wrap = flag(c, "wrap");
        t.stretch = flag(c, "stretch");
        // stretch turns wrap on, so a stretching text always wraps.
        if (t.stretch) t.wrap = true;
        // The colour defaults to black (all components 0); fill stays empty when it is not
        // written.
        t.color = color(c, "color").value_or(Color{});
        t.fill = color(c, "fill");
        t.frame = flag(c, "frame");
        t.numberFormat = c.attribute("format").as_string();
        t.dateFormat = c.attribute("dateFormat").as_string();
        try {
          t.text = TextTemplate::parse(c.text().as_string(), t_.aggregateSlots);
        } catch (const ExpressionError& e) {
          fail(c, e.what());
        }
        auto aggregates = t.text.aggregates();
        if (!aggregatesAllowed && !aggregates.empty())
          fail(c, "las funciones Sum, Count, Min, Max y Avg sólo pueden usarse en <groupFooter> y <reportSummary>");
        // Slots are recorded only for bands that pass a list, which are the summary and group
        // footers; other bands fail above if they contain aggregates.
        for (const auto& a : aggregates) {
          if (slots) slots->push_back(a.slot);
        }
        t_.aggregateSlots += static_cast<int>(aggregates.size());
        // A single text anywhere that uses TotalPages marks the whole template.
        if (t.text.usesTotalPages()) t_.usesTotalPages = true;
        band.objects.push_back(std::move(t));
      } else if (name == "line") {
        allowAttributes(c, {"x1", "y1", "x2", "y2", "width", "color"});
        LineObject l;
        l.x1 = number(c, "x1", 0, true);
        l.y1 = number(c, "y1", 0, true);
        l.x2 = number(c, "x2", 0, true);
        l.y2 = number(c, "y2", 0, true);
        l.lineWidth = number(c, "width", 0.2);
        l.color = color(c, "color").value_or(Color{});
        band.objects.push_back(l);
      } else if (name == "rect") {
        allowAttributes(c, {"x", "y", "width", "height", "lineWidth", "color", "fill"});
        RectObject r;
        r.x = number(c, "x", 0, true);
        r.y = number(c, "y", 0, true);
        r.width = number(c, "width", 0, true);
        r.height = number(c, "height", 0, true);
        r.lineWidth = number(c, "lineWidth", 0.2);
        r.color = color(c, "color").value_or(Color{});
        r.fill = color(c, "fill");
        band.objects.push_back(r);
      } else if (name == "image") {
        allowAttributes(c, {"x", "y", "width", "height", "name"});
        ImageObject i;
        i.x = number(c, "x", 0, true);
        i.y = number(c, "y", 0, true);
        i.width = number(c, "width", 0, true);
        i.height = number(c, "height", 0, true);
        i.name = requiredText(c, "name");
        band.objects.push_back(i);
      } else {
        fail(c, "objeto desconocido <" + name + "> (text, line, rect o image)");
      }
    }
  }

  // These checks run after the whole tree is read, so their errors point at the root element.
  // Every detail band, top-level or inside a group, must use a declared dataset whose master
  // matches masterDataset ignoring case.
  void check(const pugi::xml_node& root) {
    if (!t_.masterData.present && (!t_.groups.empty() || !t_.details.empty()))
      fail(root, "los grupos y los detalles necesitan una banda <masterData>");
    if (t_.masterData.present && !t_.dataset(t_.masterDataset))
      fail(root, "la banda <masterData> usa el conjunto de datos \"" + t_.masterDataset + "\", que no está declarado");
    std::vector<const DetailBand*> details;
    for (const DetailBand& d : t_.details) details.push_back(&d);
    for (const GroupDef& g : t_.groups)
      for (const DetailBand& d : g.details) details.push_back(&d);
    for (const DetailBand* detail : details) {
      const DetailBand& d = *detail;
      const DatasetDef* ds = t_.dataset(d.dataset);
      if (!ds)
        fail(root, "la banda <detailData> usa el conjunto de datos \"" + d.dataset + "\", que no está declarado");
      if (!text::iequals(ds->master, t_.masterDataset))
        fail(root, "el conjunto de datos \"" + d.dataset + "\" debe declarar master=\"" + t_.masterDataset + "\"");
    }
  }

  Template& t_;
};

}  // namespace

// Returns the first parameter whose name matches ignoring case, so a later duplicate is never
// returned.
const ParameterDef* DatasetDef::parameter(std::string_view n) const {
  for (const ParameterDef& p : parameters)
    if (text::iequals(p.name, n)) return &p;
  return nullptr;
}
// Returns the element found by the const overload as a mutable pointer; the object itself is
// non-const here.
ParameterDef* DatasetDef::parameter(std::string_view n) {
  return const_cast<ParameterDef*>(static_cast<const DatasetDef*>(this)->parameter(n));
}

// Case-insensitive lookup that returns the first match; readDataset also relies on it to reject
// repeated names.
const DatasetDef* Template::dataset(std::string_view n) const {
  for (const DatasetDef& d : datasets)
    if (text::iequals(d.name, n)) return &d;
  return nullptr;
}
DatasetDef* Template::dataset(std::string_view n) {
  return const_cast<DatasetDef*>(static_cast<const Template*>(this)->dataset(n));
}

// pugixml's own parse failures are reported in the same message shape as Reader::fail, using the
// byte offset it returns. On success the Reader gets a view of xml, the text the node offsets
// refer to. That view stays in the Reader and is not kept in the returned Template.
Template Template::parse(std::string_view xml) {
  pugi::xml_document doc;
  pugi::xml_parse_result result = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!result) {
    auto [line, column] = lineColumn(xml, result.offset);
    throw TemplateError("La plantilla del reporte está dañada (línea " + std::to_string(line) + ", columna " +
                        std::to_string(column) + "): " + parseStatusText(result.status) + ".");
  }
  Template t;
  Reader reader(t);
  reader.source_ = xml;
  reader.read(doc.document_element());
  return t;
}

}  // namespace orva::report
