/*
 * Gives the managed exchange host the native functions it calls to build strings and bytearrays,
 * count references and carry errors over the boundary. bind_interop_assembly loads the host, binds
 * the exchange table, fills its callback slots and only then starts its services. Errors cross in
 * both directions: raise_proxy_error makes two texts into a pending RuntimeError, and
 * catch_and_clear_error takes the pending exception and makes it into text, with format_error_text
 * as the fallback. The callbacks work on Python objects and the error indicator, so their caller
 * must hold the GIL.
 */
#include "interop_bridge.h"

#include <new>

#include "../host/host_tables.h"
#include "interned_names.h"
#include "managed_call.h"
#include "raising.h"
#include "static_callbacks.h"
#include "str_view.h"

namespace zelmio {
namespace {

PyObject* return_none() { return Py_None; }

// Null-safe; the interpreter itself skips immortal objects from 3.12 on.
void incref_object(PyObject* object) { Py_XINCREF(object); }
void decref_object(PyObject* object) { Py_XDECREF(object); }

// Filled by position: the last two entries have the same signature, so swapping them would still
// compile and would corrupt reference counts.
const PyObjApiCallbacks object_api_callbacks = {
    reinterpret_cast<PyObj (*)()>(return_none),
    reinterpret_cast<void (*)(PyObj)>(incref_object),
    reinterpret_cast<void (*)(PyObj)>(decref_object),
};

// True means that an exception is pending and the builder must return null. Zero passes and builds
// an empty object.
bool negative_count(int32_t count) {
    if (count >= 0) return false;
    raise_negative_length(count);
    return true;
}

// traceback.format_exception(_only)(type, value[, tb]) joined; null when any step fails.
PyObject* format_with_traceback_module(PyObject* type, PyObject* value, PyObject* traceback) {
    PyObject* module = PyImport_ImportModule("traceback");
    if (!module) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_ImportError,
                            "Unable to import the specified module traceback. The module not "
                            "found or errors occurred while initializing it.");
        return nullptr;
    }
    PyObject* formatter = PyObject_GetAttr(
        module, traceback ? names.format_exception : names.format_exception_only);
    Py_DECREF(module);
    if (!formatter) return nullptr;
    // This null comes without an exception. catch_and_clear_error tests the text and not the
    // error, so its fallback still runs.
    if (!PyCallable_Check(formatter)) {
        Py_DECREF(formatter);
        return nullptr;
    }
    PyObject* lines = traceback
                          ? PyObject_CallFunctionObjArgs(formatter, type, value, traceback, nullptr)
                          : PyObject_CallFunctionObjArgs(formatter, type, value, nullptr);
    Py_DECREF(formatter);
    if (!lines) return nullptr;
    PyObject* text = PyUnicode_Join(names.empty, lines);
    Py_DECREF(lines);
    return text;
}

}  // namespace

// Consumes both references. %U needs a str, so a null is shown as names.unknown, which is only
// borrowed: the releases act on the parameters. A null type_text gives "Proxy error(<unknown>):
// ...".
void raise_proxy_error(PyObject* type_text, PyObject* message) {
    PyErr_Format(PyExc_RuntimeError, "Proxy error(%U): %U", type_text ? type_text : names.unknown,
                 message ? message : names.unknown);
    Py_XDECREF(type_text);
    Py_XDECREF(message);
}

// ValueError("bad") without a traceback gives "ValueError: bad", and without a value
// "ValueError:". The arguments are borrowed. Early failures return 0 and leave *text untouched, so
// the caller sets it to null beforehand.
int format_error_text(PyObject* type, PyObject* value, PyObject* traceback, PyObject** text) {
    PyObject* name = nullptr;
    PyObject* qualname = PyObject_GetAttr(type, names.__qualname__);
    if (qualname && PyUnicode_Check(qualname)) {
        name = qualname;
    } else {
        Py_XDECREF(qualname);
        // A missing or non-str __qualname__ falls back to str(type), but a pending interrupt ends
        // the formatting.
        if (clear_unless_interrupt()) return 0;
        name = PyObject_Str(type);
        if (!name) return 0;
    }
    PyObject* value_text = nullptr;
    if (value) {
        value_text = PyObject_Str(value);
        if (!value_text) {
            Py_DECREF(name);
            return 0;
        }
    }
    PyObject* traceback_text = nullptr;
    if (traceback) {
        traceback_text = PyObject_Str(traceback);
        // A failing str(value) gives up the whole text; a failing str(traceback) only loses that
        // part, unless an interrupt is pending.
        if (!traceback_text && clear_unless_interrupt()) {
            Py_DECREF(name);
            Py_XDECREF(value_text);
            return 0;
        }
    }
    if (value_text && traceback_text && PyUnicode_GET_LENGTH(traceback_text) > 0)
        *text = PyUnicode_FromFormat("%U: %U\n%U", name, value_text, traceback_text);
    else if (value_text)
        *text = PyUnicode_FromFormat("%U: %U", name, value_text);
    else
        *text = PyUnicode_FromFormat("%U:", name);
    Py_DECREF(name);
    Py_XDECREF(value_text);
    Py_XDECREF(traceback_text);
    return *text || !PyErr_Occurred() ? 1 : 0;
}

// On 0 the caller owns the str in *text_slot. -1 means that no exception was pending or that no
// text could be delivered, and the slot is then untouched.
int32_t catch_and_clear_error(PyObject** text_slot, StrView* view) {
    if (!PyErr_Occurred()) return -1;
    PyObject *type, *value, *traceback;
    // Fetching clears the indicator, so that the Python code run by the formatting starts without
    // an error; the three references are now owned here.
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value && is_interrupt(value)) {
        // Normalizing does not attach the traceback, and only the value is kept, so it would be
        // lost otherwise.
        if (traceback) PyException_SetTraceback(value, traceback);
        keep_escaped_error(value);
    }

    PyObject* text = value ? format_with_traceback_module(type, value, traceback) : nullptr;
    PyObject *kept_type = nullptr, *kept_value = nullptr, *kept_tb = nullptr;
    // A Ctrl-C or exit while formatting ends the formatting, with no text.
    if (!text && !interrupt_pending()) {
        // Set aside so that format_error_text sees only its own errors. kept_type stays null if
        // the first formatter failed without raising.
        PyErr_Fetch(&kept_type, &kept_value, &kept_tb);
        format_error_text(type, value, traceback, &text);
    }
    // Has to precede the releases below, because it still uses value.
    if (interrupt_pending()) keep_pending_interrupt(names.FormatCallbackException, value);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);

    bool stored = false;
    if (text) {
        if (fill_str_view(text, view)) {
            *text_slot = text;
            stored = true;
        } else {
            Py_DECREF(text);
        }
    }
    if (kept_type) {
        // At most one error is left to report. A newer one wins over the kept one, which is also
        // dropped when no text was stored. If importing traceback fails but the fallback works,
        // the result is 0 and the import error is reported as unraisable.
        if (PyErr_Occurred() || !stored) {
            Py_XDECREF(kept_type);
            Py_XDECREF(kept_value);
            Py_XDECREF(kept_tb);
        } else {
            PyErr_Restore(kept_type, kept_value, kept_tb);
        }
    }
    // Reports and clears the error, so that none stays pending on return.
    if (PyErr_Occurred()) PyErr_WriteUnraisable(names.FormatCallbackException);
    return stored ? 0 : -1;
}

// Unlike the Python builders, a negative count returns null without raising. The caller owns the
// new object.
WideString* build_u16_str(const char16_t* units, int32_t count) {
    if (count < 0) return nullptr;
    return new (std::nothrow) WideString(units, units + count);
}

PyObject* build_py_str(const char16_t* units, int32_t count) {
    if (negative_count(count)) return nullptr;
    int byte_order = -1;  // little-endian fixed: a leading BOM stays a character
    // The count is in UTF-16 units, so 3 units are 6 bytes; it is widened before doubling to avoid
    // 32-bit overflow. Under "strict" a lone surrogate raises UnicodeDecodeError.
    return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(units),
                                 static_cast<Py_ssize_t>(count) * 2, "strict", &byte_order);
}

// A failure is reported here and cleared, so null comes back with no exception pending.
PyObject* build_py_unraisable_str(const char16_t* units, int32_t count) {
    PyObject* text = build_py_str(units, count);
    if (!text) PyErr_WriteUnraisable(names.FormatCallbackException);
    return text;
}

// The result is a mutable bytearray holding a copy, so the source buffer may go away afterwards.
PyObject* build_py_bytes(const uint8_t* bytes, int32_t count) {
    if (negative_count(count)) return nullptr;
    return PyByteArray_FromStringAndSize(reinterpret_cast<const char*>(bytes), count);
}

int bind_interop_assembly(const char* assembly_name, const char16_t* host_suffix,
                          const void* generic_callbacks) {
    if (!managed_stack_left()) return -1;
    try {
        get_clr_host(host_suffix);
    } catch (const std::exception& failure) {
        // The C++ exception is translated here, since it must not unwind through the interpreter's
        // C frames.
        PyErr_SetString(PyExc_ImportError, failure.what());
        return -1;
    }
    ExchangeHostTable& exchange = get_exchange_host();
    if (!exchange.bind(assembly_name)) {
        PyErr_SetString(PyExc_TypeError, exchange.bind_error.c_str());
        return -1;
    }
    using E = ExchangeHostTable;
    exchange.set_callback(E::SetExceptionCallback, reinterpret_cast<const void*>(raise_proxy_error));
    exchange.set_callback(E::SetCatchAndClearErrorCallback,
                          reinterpret_cast<const void*>(catch_and_clear_error));
    exchange.set_callback(E::SetU16StrBuilderCallback, reinterpret_cast<const void*>(build_u16_str));
    exchange.set_callback(E::SetPyStrBuilderCallback, reinterpret_cast<const void*>(build_py_str));
    exchange.set_callback(E::SetPyUnraisableStrBuilderCallback,
                          reinterpret_cast<const void*>(build_py_unraisable_str));
    exchange.set_callback(E::SetPyObjApiCallbacks, &object_api_callbacks);
    exchange.set_callback(E::SetPyStaticCallbacks, get_static_callbacks());
    exchange.set_callback(E::SetPyGenericCallbacks, generic_callbacks);
    exchange.set_callback(E::SetPyBytesBuilderCallback, reinterpret_cast<const void*>(build_py_bytes));
    // Comes after all the slots are filled, so that the services start with their callbacks in
    // place.
    exchange.init_services();

    ObjectHostTable& object_host = get_object_host();
    // This table reports a failed binding through a flag, which has to be turned into a Python
    // exception here.
    if (object_host.bind_failed) {
        PyErr_SetString(PyExc_TypeError, object_host.bind_error.c_str());
        return -1;
    }
    return 0;
}

}  // namespace zelmio
