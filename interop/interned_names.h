// Attribute, marker and member names interned once at start-up.
#pragma once

#include "python.h"

#define ZELMIO_INTERNED_NAMES(X)                                                          \
    /* stream protocol of Python file objects */                                          \
    X(write) X(readinto) X(seek) X(flush) X(close) X(closed) X(readable) X(writable)      \
    X(seekable) X(tell) X(truncate)                                                       \
    /* type-dictionary markers */                                                         \
    X(_zelmio_clr_host) X(_zelmio_clr_castable_obj) X(_additional_interfaces)             \
    X(_implicit_interfaces)                                                               \
    /* names looked up by the converters and value builders */                            \
    X(UUID) X(Decimal) X(DecimalTuple) X(RawIOBase) X(BufferedIOBase) X(BytesAsStream)    \
    X(datetime) X(timezone) X(bytes_le) X(exponent) X(sign) X(digits) X(as_tuple)         \
    X(tzinfo) X(utcoffset) X(utc)                                                         \
    /* enum bases */                                                                      \
    X(IntEnum) X(IntFlag)                                                                 \
    /* list methods */                                                                    \
    X(extend) X(pop) X(clear) X(remove) X(index)                                          \
    /* exception bridge */                                                                \
    X(format_exception) X(format_exception_only) X(FormatCallbackException)               \
    X(__qualname__)                                                                       \
    /* version contract */                                                                \
    X(VERSION) X(_BACKWARD_COMPATIBILITY_THRESHOLD)                                       \
    /* hook folders */                                                                    \
    X(dirname) X(join)

namespace zelmio {

struct InternedNames {
#define ZELMIO_DECLARE_NAME(name) PyObject* name = nullptr;
    ZELMIO_INTERNED_NAMES(ZELMIO_DECLARE_NAME)
#undef ZELMIO_DECLARE_NAME
    PyObject* empty = nullptr;    // ""
    PyObject* unknown = nullptr;  // "<unknown>"
};

extern InternedNames names;

// 0, or -1 with the interpreter's error pending.
int intern_names();

}  // namespace zelmio
