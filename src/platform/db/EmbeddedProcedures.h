// Stored procedures of the embedded engine, registered by the application.
//
// On SQL Server an installation's stored procedures live in its databases.
// The embedded engine has none: the application registers, once at start, the
// code that stands in for each one under its name, and an EXEC on the
// embedded engine runs that code (names compare case-insensitively) through
// the same engine: T-SQL statements, attached databases, the caller's
// transaction (a procedure that throws writes nothing) and time limit.
//
// Threading: the registry is process-wide; registration and lookup take a
// lock, so registering while engines run is safe. A procedure runs on the
// thread of the EXEC, with the engine that thread owns.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DateTime.h"
#include "platform/db/Value.h"

namespace orva::db {

class Engine;

// A procedure: runs with the EXEC's arguments in order; throws DbError for
// wrong arguments or a failing statement.
using EmbeddedProcedure = std::function<void(Engine& engine, const std::vector<Value>& args)>;

// Registers (or replaces) the procedure `name`.
void registerEmbeddedProcedure(std::string_view name, EmbeddedProcedure procedure);

// The procedure registered as `name`; empty when there is none.
EmbeddedProcedure findEmbeddedProcedure(std::string_view name);

// Argument `i` (from 0) of `procedure` as text; DbError, with the message
// SQL Server gives, when it is missing or NULL.
std::string procedureTextArg(const std::vector<Value>& args, std::size_t i, std::string_view procedure);

// Argument `i` as the day it names: a date-time, or text such as 'yyyymmdd'.
DateTime procedureDateArg(const std::vector<Value>& args, std::size_t i, std::string_view procedure);

// `name` as one quoted identifier, [name] with any ']' doubled (for names
// built from arguments, such as a scratch table per login).
std::string bracketedIdentifier(std::string_view name);

}  // namespace orva::db
