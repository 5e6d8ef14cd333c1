// decimal.Decimal and decimal.DecimalTuple to the managed decimal record.
#pragma once

#include "../host/boundary_records.h"
#include "python.h"

namespace zelmio {

// An object with the sign, digits and exponent of a decimal.DecimalTuple.
// 1, or 0 with an exception: OverflowError for values beyond the managed
// decimal, infinities and NaNs; TypeError or ValueError for malformed tuples.
int decimal_tuple_to_record(PyObject* tuple, DecimalRecord* record);
// A DecimalTuple, or a Decimal through its as_tuple(); 1, or 0 with an exception.
int read_decimal(PyObject* value, DecimalRecord* record);

}  // namespace zelmio
