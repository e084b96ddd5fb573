// T-SQL functions for the embedded engine (private to the data-access layer).
//
// Registers on a SQLite connection the functions the translator maps T-SQL
// calls to (tsql_len, tsql_left, tsql_add, year, ...); see TsqlTranslator.h.
#pragma once

struct sqlite3;

namespace orva::db {

// Throws DbError when the engine refuses a registration.
void registerSqliteFunctions(sqlite3* db);

}  // namespace orva::db
