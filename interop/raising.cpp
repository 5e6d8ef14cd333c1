/*
 * Builds, chains, sets aside and puts back Python errors so that an interrupt, meaning an
 * exception outside Exception, outlives each step that would otherwise replace it. take_error
 * turns the pending error into one owned, normalized value, and raise_again makes such a value
 * pending again. The chaining helpers work on values in that form, and the report functions at the
 * end go through raise_reported, which chains only when something is pending. Everything acts on
 * the calling thread's error indicator, so the interpreter lock must be held.
 */
#include "raising.h"

#include <cstdarg>

namespace zelmio {
namespace {

void raise_chained_v(PyObject* type, const char* format, va_list args) {
    // This test has to come before take_error, which would clear an interrupt like any other
    // error.
    if (interrupt_pending()) return;
    PyObject* old_value = take_error();

    PyErr_FormatV(type, format, args);

    PyObject *new_type, *new_value, *new_tb;
    // Cause and context can only be set on an exception instance, so the new error is fetched and
    // normalized first.
    PyErr_Fetch(&new_type, &new_value, &new_tb);
    PyErr_NormalizeException(&new_type, &new_value, &new_tb);
    if (old_value && new_value) {
        // Both setters steal a reference and take_error gave just one, so a second is needed.
        Py_INCREF(old_value);
        PyException_SetCause(new_value, old_value);
        PyException_SetContext(new_value, old_value);
    } else {
        Py_XDECREF(old_value);
    }
    PyErr_Restore(new_type, new_value, new_tb);
}

// Whether target is on from's __context__ chain. A chain may hold a cycle that
// does not pass target: a slow pointer stops the walk there, as the
// interpreter's own chaining does.
bool exception_context_reaches(PyObject* from, PyObject* target) {
    // With A and B as each other's context and another target, e goes from A to B and back to A,
    // where it meets slow and the walk ends with false.
    PyObject* slow = from;
    bool step_slow = false;
    for (PyObject* e = from; e;) {
        if (e == target) return true;
        PyObject* next = PyException_GetContext(e);
        Py_XDECREF(next);  // the chain keeps it alive
        e = next;
        if (e == slow) return false;
        if (step_slow) {
            slow = PyException_GetContext(slow);
            Py_XDECREF(slow);
        }
        step_slow = !step_slow;
    }
    return false;
}

bool has_context(PyObject* exception) {
    PyObject* context = PyException_GetContext(exception);
    Py_XDECREF(context);
    return context != nullptr;
}

void raise_reported_v(PyObject* type, const char* format, va_list args) {
    if (PyErr_Occurred())
        raise_chained_v(type, format, args);
    else
        PyErr_FormatV(type, format, args);
}

}  // namespace

bool is_interrupt(PyObject* value) { return !PyErr_GivenExceptionMatches(value, PyExc_Exception); }

// PyErr_ExceptionMatches may only be called with an error set, so PyErr_Occurred is asked first.
bool interrupt_pending() { return PyErr_Occurred() && !PyErr_ExceptionMatches(PyExc_Exception); }

bool clear_unless_interrupt() {
    if (interrupt_pending()) return true;
    PyErr_Clear();
    return false;
}

PyObject* take_error() {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    if (!type) return nullptr;
    PyErr_NormalizeException(&type, &value, &traceback);
    // Callers get the value alone, so the traceback must travel on it for raise_again to find.
    if (traceback && value) PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    return value;
}

void chain_context(PyObject* exception, PyObject* context) {
    if (context == exception || has_context(exception) ||
        exception_context_reaches(context, exception))
        return;
    // PyException_SetContext steals this reference; the caller keeps its own.
    Py_INCREF(context);
    PyException_SetContext(exception, context);
}

void raise_again(PyObject* value) {
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(value));
    // PyErr_Restore steals all three references, and Py_TYPE only borrows.
    Py_INCREF(type);
    PyErr_Restore(type, value, PyException_GetTraceback(value));
}

bool restore_unless_interrupted(PyObject* set_aside) {
    if (!interrupt_pending()) {
        // An ordinary exception raised meanwhile is replaced by the one set aside; with null set
        // aside, it stays pending.
        if (set_aside) raise_again(set_aside);
        return false;
    }
    if (set_aside) {
        PyObject* interrupt = take_error();
        chain_context(interrupt, set_aside);
        // chain_context took its own reference if it linked the two, so the one handed in is
        // dropped either way.
        Py_DECREF(set_aside);
        raise_again(interrupt);
    }
    return true;
}

void raise_chained(PyObject* type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    raise_chained_v(type, format, args);
    va_end(args);
}

void raise_reported(PyObject* type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    raise_reported_v(type, format, args);
    va_end(args);
}

int refuse_build(const char* what, PyObject* object) {
    PyErr_Format(PyExc_TypeError, "can't build %s from '%s'", what, Py_TYPE(object)->tp_name);
    return 0;
}

int refuse_value(const char* type_name, PyObject* object) {
    PyErr_Format(PyExc_TypeError, "can't build %s value from '%s'", type_name,
                 Py_TYPE(object)->tp_name);
    return 0;
}

PyObject* refuse_non_net_object(PyObject* object) {
    // With an interrupt pending, null is returned without raising the TypeError.
    if (clear_unless_interrupt()) return nullptr;
    PyErr_Format(PyExc_TypeError,
                 "_reinterpret_obj() expects a .Net Object argument, got a %.100s object",
                 Py_TYPE(object)->tp_name);
    return nullptr;
}

void raise_negative_length(int32_t length) {
    PyErr_Format(PyExc_ValueError, "negative length (%d)", static_cast<int>(length));
}

void raise_index_out_of_range() { PyErr_SetString(PyExc_IndexError, "list index out of range"); }

void report_type_init_error(int code, const char* type_name) {
    raise_reported(PyExc_ImportError, "Type initialization internal error (%i) <%s>", code,
                   type_name);
}

void report_type_init_error2(int code, const char* container_name, const char* member_name) {
    raise_reported(PyExc_ImportError, "Type initialization internal error (%i) <%s,%s>", code,
                   container_name, member_name);
}

void report_capsule_import_error(const char* capsule_name) {
    raise_reported(PyExc_ImportError, "can't import capsule '%s'", capsule_name);
}

}  // namespace zelmio
