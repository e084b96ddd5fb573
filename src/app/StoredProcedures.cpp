#include "app/StoredProcedures.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "platform/base/Text.h"
#include "platform/db/DbError.h"
#include "platform/db/EmbeddedProcedures.h"
#include "platform/db/Engine.h"
#include "platform/db/RowStore.h"

namespace orva::app {

using db::ColumnInfo;
using db::DateTime;
using db::DbError;
using db::Decimal;
using db::Engine;
using db::Params;
using db::RowStore;
using db::Value;

namespace {

// The rows of one statement, read by column name or by a position looked up
// once (column()).
class Rows {
 public:
  Rows(Engine& engine, const std::string& sql, const Params& params = {}) {
    auto cursor = engine.execute(sql, params);
    cols_ = cursor->columns();
    store_ = std::make_unique<RowStore>(static_cast<int>(cols_.size()));
    cursor->fetch(*store_, -1);
  }
  std::size_t size() const { return store_->rows(); }
  int column(std::string_view name) const {
    for (std::size_t i = 0; i < cols_.size(); ++i)
      if (text::iequals(cols_[i].name, name)) return static_cast<int>(i);
    throw DbError("Columna inexistente en el procedimiento: " + std::string(name));
  }
  Value get(std::size_t row, int column) const { return RowStore::value(store_->at(row, column)); }
  Value get(std::size_t row, std::string_view column) const { return get(row, this->column(column)); }
  double number(std::size_t row, std::string_view column) const { return number(row, this->column(column)); }
  double number(std::size_t row, int column) const {
    Value v = get(row, column);
    switch (v.kind()) {
      case Value::Kind::Integer:
        return static_cast<double>(v.integer());
      case Value::Kind::Double:
        return v.real();
      case Value::Kind::Decimal:
        return v.decimal().toDouble();
      default:
        return 0.0;
    }
  }
  std::string str(std::size_t row, std::string_view column) const { return get(row, column).toString(); }

 private:
  std::vector<ColumnInfo> cols_;
  std::unique_ptr<RowStore> store_;
};

std::string textArg(const std::vector<Value>& args, std::size_t i, const char* procedure) {
  return db::procedureTextArg(args, i, procedure);
}

DateTime dateArg(const std::vector<Value>& args, std::size_t i, const char* procedure) {
  return db::procedureDateArg(args, i, procedure);
}

std::string bracketed(const std::string& name) {
  return db::bracketedIdentifier(name);
}

std::string decimalText(double v) {
  auto d = Decimal::fromDouble(v, 8);
  return d ? d->toPlainString() : std::string("0");
}

const char* const kDescargaColumns =
    "Consecutivo INTEGER PRIMARY KEY, PedimentoImp VARCHAR(48), FechaEntPedImp DATETIME, FechaPagoPedImp DATETIME, "
    "ClaveImp VARCHAR(5), Pid_NoParte VARCHAR(50), FraccionImp VARCHAR(10), DescripcionImp VARCHAR(300), "
    "CantUMTImportada DECIMAL(28,8), UMTImp VARCHAR(15), CantUMCImportada DECIMAL(28,8), UMCImp VARCHAR(15), "
    "PedimentoExp VARCHAR(48), FechaPagoExp DATETIME, FechaSalExp DATETIME, ClavePedExp VARCHAR(5), "
    "Fed_NoParte VARCHAR(50), FraccionExp VARCHAR(10), DescripcionExp VARCHAR(300), CantUMTExportada DECIMAL(28,8), "
    "UMTExp VARCHAR(15), CantUMCExportada DECIMAL(28,8), UMCExp VARCHAR(15), CantUMCDescargada DECIMAL(28,8), "
    "Psa_Consecutivo INT";

const char* const kBomColumns =
    "Consecutivo INTEGER PRIMARY KEY, Fed_Consecutivo INT, PedimentoExp VARCHAR(36), FacturaExp VARCHAR(36), "
    "FechaBom DATETIME, BomUnitario VARCHAR(2), CantExp DECIMAL(28,8), Med_CantExp VARCHAR(15), Nivel INT, "
    "Fed_NoParte VARCHAR(50), Pid_NoParte VARCHAR(50), Par_Descripcion VARCHAR(300), NoPartexDesviacion VARCHAR(50), "
    "CantBaseBOM FLOAT, Med_Descarga VARCHAR(15), CantBOMxCantExp FLOAT, CantBOMxCantExpConvers FLOAT, "
    "Med_Clave VARCHAR(15), PorcDesperdicio DECIMAL(28,8), PorcMerma DECIMAL(28,8), TipoExportacion VARCHAR(250), "
    "Bom_Consecutivo INT";

// Leaves the user's scratch table present, empty and numbering from 1.
void recreate(Engine& engine, const std::string& table, const char* columns) {
  engine.execute("DROP TABLE IF EXISTS " + table, {});
  engine.execute("CREATE TABLE " + table + " (" + columns + ")", {});
}

// Discharges: every export line paid up to the end of the period takes, for
// each material it carries (the components of the part's bill of materials in
// force that day, or the part itself when it has none), the oldest import
// balances of that material first (entry date, then balance number), starting
// from each balance's original quantity. Lines paid inside the period are
// written, one row per export line and balance it consumed; the quantity
// discharged is written in the import line's commercial unit.
//
// One pass over the history in payment order: the bills are grouped by part,
// and each material keeps its balances in FIFO order with what is left of
// each and the position of the first one not yet used up, so a line costs the
// balances it takes rather than a scan of every bill and balance.
void generaDescarga(Engine& engine, const std::vector<Value>& args) {
  const char* proc = "TR_GeneraTransSATDescarga";
  std::string table = "dbo." + bracketed("tmp_ConsSATDesc" + textArg(args, 0, proc));
  DateTime ini = dateArg(args, 1, proc), fin = dateArg(args, 2, proc);
  std::string db = bracketed(textArg(args, 3, proc));
  Params period{{"Fin", fin}};

  Rows exports(
      engine,
      "SELECT p.Adu_AduanaSecc + '-' + p.AgP_Patente + '-' + p.Pex_Folio AS PedimentoExp, "
      "CASE WHEN p.ClP_Clave = 'R1' THEN p.Pex_FechaPagoR1 ELSE p.Pex_FechaPago END AS FechaPago, "
      "p.Pex_FechaSalida, p.ClP_Clave, d.Ped_Consecutivo, d.Par_Consecutivo, d.Ped_NoParte, d.Fra_Fraccion, "
      "d.Ped_Descripcion, d.Ped_Cantidad, d.Ped_CantidadUMT, d.Med_Fraccion, d.Ped_CantidadUMC, d.Med_Comercial "
      "FROM " +
          db + ".dbo.De_Pedimento p JOIN " + db +
          ".dbo.De_PedimentoDet d ON d.Pex_Consecutivo = p.Pex_Consecutivo "
          "WHERE ISNULL(p.Pex_Estatus, '') NOT IN ('R', 'D') "
          "AND CASE WHEN p.ClP_Clave = 'R1' THEN p.Pex_FechaPagoR1 ELSE p.Pex_FechaPago END <= :Fin "
          "ORDER BY FechaPago, p.Pex_Consecutivo, d.Ped_Consecutivo",
      period);
  Rows balances(engine,
                "SELECT s.Psa_Consecutivo, s.Psa_CantidadOriginal, s.Psa_FechaEntrada, d.Par_Consecutivo, "
                "p.Adu_AduanaSecc + '-' + p.AgP_Patente + '-' + p.Pim_Folio AS PedimentoImp, p.Pim_FechaEntrada, "
                "p.Pim_FechaPago, p.ClP_Clave, d.Pid_NoParte, d.Fra_Fraccion, d.Pid_Descripcion, d.Pid_Cantidad, "
                "d.Pid_CantidadUMT, d.Med_Fraccion, d.Pid_CantidadUMC, d.Med_Comercial "
                "FROM " +
                    db + ".dbo.Di_PedimentoSaldo s JOIN " + db +
                    ".dbo.Di_PedimentoDet d ON d.Pid_Consecutivo = s.Pid_Consecutivo "
                    "JOIN " +
                    db +
                    ".dbo.Di_Pedimento p ON p.Pim_Consecutivo = d.Pim_Consecutivo "
                    "WHERE ISNULL(p.Pim_Estatus, '') NOT IN ('R', 'D') "
                    "ORDER BY s.Psa_FechaEntrada, s.Psa_Consecutivo");
  Rows bom(
      engine,
      "SELECT b.Par_Consecutivo, b.Bom_FechaIni, b.Bom_FechaFin, c.Par_ConsecutivoComp, c.Bod_Cantidad, "
      "c.Bod_FactorConv FROM " +
          db + ".dbo.Ca_Bom b JOIN " + db +
          ".dbo.Ca_BomDet c ON c.Bom_Consecutivo = b.Bom_Consecutivo "
          "WHERE ISNULL(b.Bom_Activo, 'S') <> 'N' ORDER BY b.Par_Consecutivo, b.Bom_FechaIni DESC, c.Bod_Consecutivo");

  // The bill rows of each part, in the statement's order (newest bill first).
  struct BillRow {
    Value start, end;
    std::int64_t component;
    double quantity, conversion;
  };
  std::unordered_map<std::int64_t, std::vector<BillRow>> bills;
  {
    const int part = bom.column("Par_Consecutivo"), start = bom.column("Bom_FechaIni"),
              end = bom.column("Bom_FechaFin"), comp = bom.column("Par_ConsecutivoComp"),
              qty = bom.column("Bod_Cantidad"), conv = bom.column("Bod_FactorConv");
    for (std::size_t b = 0; b < bom.size(); ++b)
      bills[static_cast<std::int64_t>(bom.number(b, part))].push_back(
          {bom.get(b, start), bom.get(b, end), static_cast<std::int64_t>(bom.number(b, comp)), bom.number(b, qty),
           bom.get(b, conv).isNull() ? 1.0 : bom.number(b, conv)});
  }

  // Balances of each material in FIFO order, with what is left of each.
  const int sPart = balances.column("Par_Consecutivo"), sOriginal = balances.column("Psa_CantidadOriginal"),
            sEntered = balances.column("Psa_FechaEntrada");
  struct Fifo {
    std::vector<std::size_t> balances;
    std::size_t first = 0;  // no balance before this one has anything left
    // Entry dates never go back along the list: the first balance entered
    // after a line's day ends the search (else every one is looked at).
    bool ordered = true;
    std::optional<DateTime> lastEntered;
  };
  std::unordered_map<std::int64_t, Fifo> byPart;
  std::vector<double> left(balances.size());
  std::vector<std::optional<DateTime>> entered(balances.size());
  for (std::size_t i = 0; i < balances.size(); ++i) {
    Fifo& f = byPart[static_cast<std::int64_t>(balances.number(i, sPart))];
    f.balances.push_back(i);
    left[i] = balances.number(i, sOriginal);
    Value when = balances.get(i, sEntered);
    if (when.kind() == Value::Kind::DateTime) {
      entered[i] = when.dateTime();
      if (f.lastEntered && *entered[i] < *f.lastEntered) f.ordered = false;
      f.lastEntered = entered[i];
    } else if (f.lastEntered) {
      f.ordered = false;
    }
  }

  const int ePaid = exports.column("FechaPago"), ePart = exports.column("Par_Consecutivo"),
            eQty = exports.column("Ped_Cantidad");
  // The written columns, export line's then balance's, in the insert's order.
  const int exportCols[] = {exports.column("PedimentoExp"),    exports.column("Pex_FechaSalida"),
                            exports.column("ClP_Clave"),       exports.column("Ped_NoParte"),
                            exports.column("Fra_Fraccion"),    exports.column("Ped_Descripcion"),
                            exports.column("Ped_CantidadUMT"), exports.column("Med_Fraccion"),
                            exports.column("Ped_CantidadUMC"), exports.column("Med_Comercial")};
  const int balanceCols[] = {
      balances.column("PedimentoImp"),    balances.column("Pim_FechaEntrada"), balances.column("Pim_FechaPago"),
      balances.column("ClP_Clave"),       balances.column("Pid_NoParte"),      balances.column("Fra_Fraccion"),
      balances.column("Pid_Descripcion"), balances.column("Pid_CantidadUMT"),  balances.column("Med_Fraccion"),
      balances.column("Pid_CantidadUMC"), balances.column("Med_Comercial"),    balances.column("Psa_Consecutivo")};
  const int sPidQty = balances.column("Pid_Cantidad"), sPidUmc = balances.column("Pid_CantidadUMC");
  const std::string insert =
      "INSERT INTO " + table +
      " (PedimentoImp, FechaEntPedImp, FechaPagoPedImp, ClaveImp, Pid_NoParte, FraccionImp, DescripcionImp, "
      "CantUMTImportada, UMTImp, CantUMCImportada, UMCImp, Psa_Consecutivo, PedimentoExp, FechaPagoExp, FechaSalExp, "
      "ClavePedExp, Fed_NoParte, FraccionExp, DescripcionExp, CantUMTExportada, UMTExp, CantUMCExportada, UMCExp, "
      "CantUMCDescargada) VALUES (:i1, :i2, :i3, :i4, :i5, :i6, :i7, :i8, :i9, :i10, :i11, :i12, :e1, :pago, :e2, "
      ":e3, :e4, :e5, :e6, :e7, :e8, :e9, :e10, :umc)";
  // One parameter block for every row: balance's values, export line's, the
  // payment day and the quantity discharged.
  Params row;
  for (int c = 1; c <= 12; ++c) row.add("i" + std::to_string(c));
  for (int c = 1; c <= 10; ++c) row.add("e" + std::to_string(c));
  row.add("pago");
  row.add("umc");

  const double kEpsilon = 1e-9;
  std::vector<std::pair<std::int64_t, double>> materials;
  for (std::size_t e = 0; e < exports.size(); ++e) {
    Value paid = exports.get(e, ePaid);
    if (paid.kind() != Value::Kind::DateTime) continue;
    DateTime day = paid.dateTime();
    bool inPeriod = day >= ini && day <= fin;
    auto part = static_cast<std::int64_t>(exports.number(e, ePart));
    double qty = exports.number(e, eQty);
    // The materials of the line: the first BOM of the part in force that day.
    materials.clear();
    if (auto found = bills.find(part); found != bills.end()) {
      const Value* chosenStart = nullptr;
      for (const BillRow& b : found->second) {
        if (b.start.kind() != Value::Kind::DateTime || b.start.dateTime() > day) continue;
        if (b.end.kind() == Value::Kind::DateTime && b.end.dateTime() < day) continue;
        if (chosenStart && !(b.start == *chosenStart)) break;
        chosenStart = &b.start;
        materials.emplace_back(b.component, qty * b.quantity * b.conversion);
      }
    }
    if (materials.empty()) materials.emplace_back(part, qty);
    for (auto [material, need] : materials) {
      auto found = byPart.find(material);
      if (found == byPart.end()) continue;
      Fifo& f = found->second;
      while (f.first < f.balances.size() && left[f.balances[f.first]] <= kEpsilon) ++f.first;
      for (std::size_t k = f.first; k < f.balances.size() && need > kEpsilon; ++k) {
        std::size_t i = f.balances[k];
        if (left[i] <= kEpsilon) continue;
        if (entered[i] && *entered[i] > day) {
          if (f.ordered) break;
          continue;
        }
        double take = std::min(need, left[i]);
        left[i] -= take;
        need -= take;
        if (!inPeriod) continue;
        double pidQty = balances.number(i, sPidQty);
        double umc = pidQty != 0 ? take * balances.number(i, sPidUmc) / pidQty : take;
        std::size_t n = 0;
        for (int c : balanceCols) row[n++] = balances.get(i, c);
        for (int c : exportCols) row[n++] = exports.get(e, c);
        row[n++] = paid;
        row[n] = decimalText(umc);
        engine.execute(insert, row);
      }
    }
  }
}

// Materials used: every line of the export invoices dated in the period,
// exploded through the bill of materials of its part in force on the invoice
// date, level by level (a component with a bill of its own is exploded below
// it), quantities multiplied down the levels and converted by each
// component's conversion factor.
void generaBom(Engine& engine, const std::vector<Value>& args) {
  const char* proc = "TR_GeneraTransSATBom";
  std::string table = "dbo." + bracketed("tmp_ConsSATBom" + textArg(args, 0, proc));
  DateTime ini = dateArg(args, 1, proc), fin = dateArg(args, 2, proc);
  std::string db = bracketed(textArg(args, 3, proc));
  Rows lines(engine,
             "SELECT f.Fex_Folio, f.Fex_Fecha, f.Fex_TipoExportacion, ISNULL(p.Adu_AduanaSecc + '-' + p.AgP_Patente + "
             "'-' + p.Pex_Folio, '') AS PedimentoExp, d.Fed_Consecutivo, d.Par_Consecutivo, d.Fed_NoParte, "
             "d.Fed_Cantidad, d.Med_Clave FROM " +
                 db + ".dbo.De_Factura f JOIN " + db +
                 ".dbo.De_FacturaDet d "
                 "ON d.Fex_Consecutivo = f.Fex_Consecutivo LEFT JOIN " +
                 db +
                 ".dbo.De_Pedimento p "
                 "ON p.Pex_Consecutivo = f.Pex_Consecutivo WHERE f.Fex_Fecha >= :Ini AND f.Fex_Fecha <= :Fin "
                 "ORDER BY f.Fex_Fecha, f.Fex_Consecutivo, d.Fed_Consecutivo",
             Params{{"Ini", ini}, {"Fin", fin}});
  Rows bom(
      engine,
      "SELECT b.Bom_Consecutivo, b.Par_Consecutivo, b.Bom_FechaIni, b.Bom_FechaFin, ISNULL(b.Bom_Unitario, 'S') AS "
      "Bom_Unitario, c.Par_ConsecutivoComp, c.Bod_Cantidad, c.Med_Descarga, ISNULL(c.Bod_FactorConv, 1) AS "
      "Bod_FactorConv, c.Bod_PorcDesperdicio, c.Bod_PorcMerma, c.Bod_NoPartexDesviacion, pc.Par_NoParte, "
      "pc.Par_Descripcion, pc.Med_Clave FROM " +
          db + ".dbo.Ca_Bom b JOIN " + db +
          ".dbo.Ca_BomDet c "
          "ON c.Bom_Consecutivo = b.Bom_Consecutivo LEFT JOIN " +
          db +
          ".dbo.Ca_Parte pc "
          "ON pc.Par_Consecutivo = c.Par_ConsecutivoComp WHERE ISNULL(b.Bom_Activo, 'S') <> 'N' "
          "ORDER BY b.Par_Consecutivo, b.Bom_FechaIni DESC, c.Bod_Consecutivo");
  std::string insert = "INSERT INTO " + table +
                       " (Fed_Consecutivo, PedimentoExp, FacturaExp, FechaBom, BomUnitario, CantExp, Med_CantExp, "
                       "Nivel, Fed_NoParte, Pid_NoParte, Par_Descripcion, NoPartexDesviacion, CantBaseBOM, "
                       "Med_Descarga, CantBOMxCantExp, CantBOMxCantExpConvers, Med_Clave, PorcDesperdicio, PorcMerma, "
                       "TipoExportacion, Bom_Consecutivo) VALUES (:Fed, :Ped, :Fac, :FechaBom, :Unit, :CantExp, "
                       ":MedExp, :Nivel, :FedParte, :Comp, :Desc, :Desv, :Base, :MedDesc, :xExp, :xConv, :MedClave, "
                       ":Desp, :Merma, :Tipo, :Bom)";
  // Rows of the bill in force for `part` on `day` (the latest start date).
  auto billOf = [&](std::int64_t part, const DateTime& day) {
    std::vector<std::size_t> rows;
    Value chosen;
    for (std::size_t b = 0; b < bom.size(); ++b) {
      if (static_cast<std::int64_t>(bom.number(b, "Par_Consecutivo")) != part) continue;
      Value start = bom.get(b, "Bom_FechaIni"), end = bom.get(b, "Bom_FechaFin");
      if (start.kind() != Value::Kind::DateTime || start.dateTime() > day) continue;
      if (end.kind() == Value::Kind::DateTime && end.dateTime() < day) continue;
      if (!chosen.isNull() && !(start == chosen)) break;
      chosen = start;
      rows.push_back(b);
    }
    return rows;
  };
  for (std::size_t l = 0; l < lines.size(); ++l) {
    DateTime day = lines.get(l, "Fex_Fecha").dateTime();
    double cantExp = lines.number(l, "Fed_Cantidad");
    // (part, quantity per exported unit so far, level); depth-first so that
    // a subassembly's components follow it.
    struct Item {
      std::int64_t part;
      double factor;
      int level;
    };
    std::vector<Item> stack{{static_cast<std::int64_t>(lines.number(l, "Par_Consecutivo")), 1.0, 0}};
    while (!stack.empty()) {
      Item it = stack.back();
      stack.pop_back();
      if (it.level >= 10) continue;  // a bill that contains itself ends here
      std::vector<std::size_t> rows = billOf(it.part, day);
      std::vector<Item> below;
      for (std::size_t b : rows) {
        double base = bom.number(b, "Bod_Cantidad");
        double conv = bom.number(b, "Bod_FactorConv");
        double perUnit = it.factor * base;
        Params p{{"Fed", lines.get(l, "Fed_Consecutivo")},
                 {"Ped", lines.get(l, "PedimentoExp")},
                 {"Fac", lines.get(l, "Fex_Folio")},
                 {"FechaBom", bom.get(b, "Bom_FechaIni")},
                 {"Unit", bom.get(b, "Bom_Unitario")},
                 {"CantExp", lines.get(l, "Fed_Cantidad")},
                 {"MedExp", lines.get(l, "Med_Clave")},
                 {"Nivel", it.level + 1},
                 {"FedParte", lines.get(l, "Fed_NoParte")},
                 {"Comp", bom.get(b, "Par_NoParte")},
                 {"Desc", bom.get(b, "Par_Descripcion")},
                 {"Desv", bom.get(b, "Bod_NoPartexDesviacion")},
                 {"Base", base},
                 {"MedDesc", bom.get(b, "Med_Descarga")},
                 {"xExp", perUnit * cantExp},
                 {"xConv", perUnit * cantExp * conv},
                 {"MedClave", bom.get(b, "Med_Clave")},
                 {"Desp", bom.get(b, "Bod_PorcDesperdicio")},
                 {"Merma", bom.get(b, "Bod_PorcMerma")},
                 {"Tipo", lines.get(l, "Fex_TipoExportacion")},
                 {"Bom", bom.get(b, "Bom_Consecutivo")}};
        engine.execute(insert, p);
        below.push_back(
            {static_cast<std::int64_t>(bom.number(b, "Par_ConsecutivoComp")), perUnit * conv, it.level + 1});
      }
      for (auto k = below.rbegin(); k != below.rend(); ++k) stack.push_back(*k);
    }
  }
}

}  // namespace

void registerStoredProcedures() {
  db::registerEmbeddedProcedure("TR_GeneraTransSATDescargaTabla", [](Engine& engine, const std::vector<Value>& args) {
    recreate(engine, "dbo." + bracketed("tmp_ConsSATDesc" + textArg(args, 0, "TR_GeneraTransSATDescargaTabla")),
             kDescargaColumns);
  });
  db::registerEmbeddedProcedure("TR_GeneraTransSATBomTabla", [](Engine& engine, const std::vector<Value>& args) {
    recreate(engine, "dbo." + bracketed("tmp_ConsSATBom" + textArg(args, 0, "TR_GeneraTransSATBomTabla")), kBomColumns);
  });
  db::registerEmbeddedProcedure("TR_GeneraTransSATDescarga", generaDescarga);
  db::registerEmbeddedProcedure("TR_GeneraTransSATBom", generaBom);
}

}  // namespace orva::app
