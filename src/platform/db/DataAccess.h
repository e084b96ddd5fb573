// The data-access layer in one include: connections, queries, fields and the
// value types. System code includes this header (or the single headers it
// lists) and never an engine's own header.
//
//   Connection  parameters, open/close, execSQL           (Connection.h)
//   Query       statement, :Name parameters, rows, index  (Query.h)
//   Field       typed access to a column of the current row (Field.h)
//   Params      named parameter values                    (Params.h)
//   Value, Decimal, DateTime  value types                 (Value.h ...)
//   DbError     every failure of the layer                (DbError.h)
//
// Threading: a connection and its queries are used by one thread at a time;
// distinct connections are independent. See Connection.h.
#pragma once

#include "platform/db/Connection.h"
#include "platform/db/DateTime.h"
#include "platform/db/DbError.h"
#include "platform/db/Decimal.h"
#include "platform/db/Field.h"
#include "platform/db/Params.h"
#include "platform/db/Query.h"
#include "platform/db/Value.h"
