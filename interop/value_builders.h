// Python objects from the values managed entries hand back. Each builder
// returns a new reference, or null with an exception set.
#pragma once

#include <cstdint>

#include "../host/boundary_records.h"
#include "calendar.h"
#include "python.h"

namespace zelmio {

PyObject* build_bool(uint8_t value);
PyObject* build_int32(int32_t value);
PyObject* build_uint32(uint32_t value);
PyObject* build_int64(int64_t value);
PyObject* build_uint64(uint64_t value);
PyObject* build_double(double value);
// One UTF-16 code unit; a lone surrogate raises UnicodeDecodeError.
PyObject* build_char(uint16_t unit);
// Reads the record in place: its magnitude words are 0 afterwards.
PyObject* build_decimal(DecimalRecord* record);
// Naive for kind 0, timezone.utc for kind 1, the record's offset for kinds 2 and 3.
PyObject* build_datetime(const DateTimeRecord* record);
// Aware with the record's offset whatever the kind.
PyObject* build_datetime_offset(const DateTimeRecord* record);
// Ticks below one microsecond are dropped toward zero.
PyObject* build_timespan(int64_t ticks);
// length -1: no name; another negative length raises ValueError.
PyObject* build_timezone(const char16_t* name, int32_t length, int64_t offset_ticks);
PyObject* build_guid(const GuidRecord* guid);

PyObject* make_offset_datetime(const DateParts& parts, int64_t offset_ticks);
PyObject* datetime_from_parts(const DateParts& parts, PyObject* tzinfo);
// A standard-library class, imported on first use and kept for the process
// (borrowed; null with the import error, tried again at the next call). The
// module is single-phase and every caller holds the GIL, so one slot suffices.
enum class StandardClass { Datetime, Timezone, Decimal, DecimalTuple, Uuid, RawIOBase, BufferedIOBase };
PyObject* standard_class(StandardClass which);

// count code units as UTF-16 little-endian, strictly, a byte-order mark kept;
// a negative count raises ValueError.
PyObject* decode_utf16(const char16_t* units, int32_t count);

}  // namespace zelmio
