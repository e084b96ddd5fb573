// The stored procedures of the installation, as code of the embedded engine
// (private to the data-access layer).
//
// On SQL Server the procedures live in the database. The embedded engine has
// none, so an EXEC that names one of these runs its equivalent here, through
// the same engine (T-SQL statements, attached databases and all):
//   TR_GeneraTransSATDescargaTabla login
//   TR_GeneraTransSATDescarga      login, 'yyyymmdd', 'yyyymmdd', database, n, n
//   TR_GeneraTransSATBomTabla      login
//   TR_GeneraTransSATBom           login, 'yyyymmdd', 'yyyymmdd', database
#pragma once

#include <string>
#include <vector>

#include "platform/db/Value.h"

namespace orva::db {

class Engine;

// Runs the procedure `name` (case-insensitive) with `args`. Returns false when
// there is no such procedure. Throws DbError for wrong arguments or a failing
// statement.
bool runEmbeddedProcedure(Engine& engine, const std::string& name, const std::vector<Value>& args);

}  // namespace orva::db
