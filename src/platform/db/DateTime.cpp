/*
 * Turns server-style date text into a DateTime, raising a DbError in Spanish and English when
 * parsing fails.
 */
#include "platform/db/DateTime.h"

#include <string>

#include "platform/db/DbError.h"

namespace orva::db {

DateTime dateTimeFromServerText(std::string_view text) {
  if (auto d = DateTime::parseServerText(text)) return *d;
  // The text is single-quoted in both messages: input abc appears as 'abc' in each.
  const std::string quoted = "'" + std::string(text) + "'";
  throw DbError("Error de conversión al convertir la cadena de caracteres " + quoted + " en fecha y/u hora.",
                "Conversion failed when converting date and/or time from character string " + quoted + ".");
}

}  // namespace orva::db
