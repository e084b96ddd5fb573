// The installation's stored procedures, as code of the embedded engine.
//
// On SQL Server the procedures live in the client's databases. On the
// embedded engine the module registers these stand-ins at start
// (registerStoredProcedures, from registerApplication), and an EXEC runs them
// through the same engine (T-SQL statements, attached databases and all):
//   TR_GeneraTransSATDescargaTabla login
//   TR_GeneraTransSATDescarga      login, 'yyyymmdd', 'yyyymmdd', database, n, n
//   TR_GeneraTransSATBomTabla      login
//   TR_GeneraTransSATBom           login, 'yyyymmdd', 'yyyymmdd', database
// Threading: as the data layer's procedure registry (any thread; each call
// runs on the thread of its EXEC).
#pragma once

namespace orva::app {

// Registers the four procedures with the embedded engine (again: replaces them).
void registerStoredProcedures();

}  // namespace orva::app
