// The data layer's date-time: base::DateTime, the one date-time type every
// layer shares, and the conversion error SQL Server raises for a text that
// names no date.
//
// Pure functions, safe from any thread.
#pragma once

#include <string_view>

#include "platform/base/DateTime.h"

namespace orva::db {

using base::DateTime;

// DateTime::parseServerText(text); throws DbError with SQL Server's conversion
// message (the text quoted) when the text names no date.
DateTime dateTimeFromServerText(std::string_view text);

}  // namespace orva::db
