/*
 * Reports no embedded procedure for any name: runEmbeddedProcedure ignores its engine, name and
 * arguments and returns false.
 */
#include "platform/db/SqliteProcedures.h"

#include "platform/db/DbError.h"
#include "platform/db/Engine.h"
#include "platform/db/TextUtil.h"

namespace orva::db {

bool runEmbeddedProcedure(Engine& engine, const std::string& name, const std::vector<Value>& args) {
  (void)engine;
  (void)args;
  (void)name;
  return false;
}

}  // namespace orva::db
