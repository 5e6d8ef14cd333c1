// Raising helpers for every Python-facing layer, and the init error codes the
// bindings report themselves (the module's other codes are in py_modules/init_errors.h).
#pragma once

#include <cstdint>

#include "python.h"

namespace zelmio {

enum TypeInitErrorCode : int {
    TYPE_ATTR_FAILED = -1020,
    CASTABLE_MARKER_FAILED = -1021,
};

// The pending error as a normalized value with its traceback attached (a new
// reference), cleared; null when none is pending.
PyObject* take_error();

// A BaseException that is not an Exception (Ctrl-C, exit, a user's own): no
// failure of the operation that met it, so nothing may clear, replace or
// merely report it. is_interrupt asks of a normalized value, interrupt_pending
// of the pending error.
bool is_interrupt(PyObject* value);
bool interrupt_pending();
// Clears a pending Exception; a pending interrupt stays. True when one stays.
bool clear_unless_interrupt();

// Sets context as exception's __context__, as the interpreter chains an error
// raised while another is handled: unless it has one of its own, or the chain
// would then loop back to it.
void chain_context(PyObject* exception, PyObject* context);

// Puts back an error set aside (its reference taken; may be null) while Python
// code ran, unless that code raised an interrupt: then the interrupt stays
// pending, with the set-aside error as its context, and the result is true.
bool restore_unless_interrupted(PyObject* set_aside);

// Sets value (a normalized exception, whose reference it takes) pending
// again, with its own traceback.
void raise_again(PyObject* value);

// Raises a new exception whose cause and context are the pending one; a
// pending BaseException that is not an Exception (Ctrl-C, exit) is left as it is.
void raise_chained(PyObject* type, const char* format, ...);
// Chains onto a pending exception when there is one, else raises plainly.
void raise_reported(PyObject* type, const char* format, ...);

// The texts several layers raise alike.
// TypeError "can't build %s from '%s'" (what, the object's type name); 0, a
// refusing converter's result.
int refuse_build(const char* what, PyObject* object);
// TypeError "can't build %s value from '%s'" (type_name, the object's type
// name); 0, a refusing converter's result.
int refuse_value(const char* type_name, PyObject* object);
// TypeError "_reinterpret_obj() expects a .Net Object argument, got a %.100s
// object" in place of any pending error; null.
PyObject* refuse_non_net_object(PyObject* object);
// ValueError "negative length (%d)".
void raise_negative_length(int32_t length);
// IndexError "list index out of range".
void raise_index_out_of_range();

void report_type_init_error(int code, const char* type_name);
void report_type_init_error2(int code, const char* container_name, const char* member_name);
void report_capsule_import_error(const char* capsule_name);

}  // namespace zelmio
