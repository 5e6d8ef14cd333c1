// Readiness records: whether a binding may be used, built once from its own
// table and the readiness of the types it refers to, and the check that every
// way of creating or reaching the binding's objects runs first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "delegate_table.h"
#include "python.h"

namespace zelmio {

// How one binding asks about another: true, with the message copied out,
// when the asked binding is not usable.
using ReadyQuery = bool (*)(std::string* message);

struct ReadinessRecord {
    uint8_t failed = 0;
    uint8_t referenced_failed = 0;  // the failure lies in a referenced type
    std::string message;            // what the check raises; empty when usable

    // Own table first, then the referenced types in their fixed order.
    ReadinessRecord(const BindOutcome& own, const ReadyQuery* referenced, size_t count);

    // A referenced type is not usable: message says why.
    void fail_referenced(std::string message_text) {
        failed = 1;
        referenced_failed = 1;
        message = std::move(message_text);
    }
};

// The check itself: false when usable; true after raising TypeError with the
// message, chained under "one or more refereced type is not initialized" when
// a referenced type failed.
bool raise_if_not_ready(const ReadinessRecord& record);

// The answer of a ready_query from a record or from a bind outcome.
bool answer_ready_query(const ReadinessRecord& record, std::string* message);
bool answer_ready_query(const BindOutcome& outcome, std::string* message);

// tp_new of every wrapper type whose objects are WrapperObject-shaped: the
// readiness check, then a zero-filled instance (handle 0) from the generic
// allocator. Arguments are ignored (wrap_handle passes none at all).
template <bool (*CheckReady)()>
PyObject* checked_wrapper_new(PyTypeObject* type, PyObject*, PyObject*) {
    if (CheckReady()) return nullptr;
    return PyType_GenericAlloc(type, 0);
}

}  // namespace zelmio
