// The statements of the period reports: entries, balances and exits of
// temporarily imported goods, and the taxes of an exit declaration. Each is
// written for one database ("@NOMBREBD" stands for its name) and assembled
// over all the client databases of the installation by the session's
// EnunciadoSQL.
//
// Every part of a statement returns at most `top` rows (each database's copy,
// and each part of the exits union). The parameters FechaIni/FechaFin (and
// Pex_Consecutivo for the taxes) are bound by the report's datasets.
#pragma once

#include <functional>
#include <string>

namespace orva::reports {

// EnunciadoSQL(Select, SQLConsulta, EsSaldo) of the session.
using AssembleFn = std::function<std::string(const std::string&, const std::string&, const std::string&)>;

struct PeriodStatementOptions {
  long long top = 30000;       // rows per part
  bool includeCtm = false;     // exits: the CTM invoices too (session flag CTM "S")
  bool onlyUnexpired = false;  // balances: only those expiring more than ten days from now
};

// The whole statement for that template and dataset (names compared exactly),
// or "" when the pair has none.
std::string periodStatement(const std::string& templateName, const std::string& dataset,
                            const PeriodStatementOptions& options, const AssembleFn& assemble);

}  // namespace orva::reports
