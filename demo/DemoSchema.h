// The schema of an installation's databases, written once as data and
// rendered for the embedded engine (SQLite) and for SQL Server (T-SQL).
//
// An installation has one main database (users, client-database list, API
// keys, query and report catalogues, and the company's own record) and one
// database per plant ("client database": parts, tariff classifications, import
// and export declarations, invoices, bills of materials). The main database
// also carries the client tables, empty of declarations, so that it can stand
// in for the client databases when the list of client databases is empty.
//
// Column types follow one rule in both dialects: identities are integers,
// flags are CHAR(1) "S"/"N", quantities are DECIMAL(p,s) (exact on SQL Server,
// numeric affinity on SQLite), date-times are DATETIME (on SQLite, text in the
// form 'yyyy-mm-dd hh:nn:ss'), texts are VARCHAR(n) (NVARCHAR on SQL Server,
// case-insensitive on SQLite as SQL Server's usual collation is).
//
// Everything here is immutable after start-up and safe to call from any thread.
#pragma once

#include <string>
#include <vector>

namespace orva::demo {

enum class DatabaseKind {
  Main,    // ORVAP_main: every table
  Client,  // ORVAP_<plant>: the company tables only
};

enum class SqlDialect { Sqlite, TSql };

struct ColumnDef {
  std::string name;
  std::string type;       // portable type: id, int, smallint, bigint, float, datetime, text, blob,
                          // varchar(n), char(n), decimal(p,s)
  std::string modifiers;  // "not null", "default 'S'", ... passed through as written
};

struct TableDef {
  std::string name;
  bool mainOnly = false;  // true: lives only in the main database
  std::string comment;
  std::vector<ColumnDef> columns;
};

struct IndexDef {
  std::string name;
  std::string table;
  std::string columns;  // comma-separated column list
};

// Every table of the schema, in creation order.
const std::vector<TableDef>& schemaTables();
const std::vector<IndexDef>& schemaIndexes();

// The tables of one kind of database, in creation order.
std::vector<const TableDef*> tablesOf(DatabaseKind kind);

// The DDL script that creates the tables and indexes of one kind of database.
// Statements are separated by ";\n" (SQLite) or "\nGO\n" (T-SQL).
std::string schemaScript(DatabaseKind kind, SqlDialect dialect);

// The whole SQL Server script for administrators: creates ORVAP_main and one
// client database per name given, with the tables of each, then the four
// procedures that fill the users' scratch tables (in ORVAP_main).
std::string mssqlInstallScript(const std::vector<std::string>& clientDatabases);

}  // namespace orva::demo
