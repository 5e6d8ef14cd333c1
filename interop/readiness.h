// Readiness records: whether a binding may be used, built once from its own
// table and the readiness of the types it refers to, and the check that every
// way of creating or reaching the binding's objects runs first.
//
// A binding given as a static spec gets its table and record from one
// template (the class records keep theirs in their ClassRuntime instead):
//
//     const char* const kShapeEntries[] = {"ctor_000_Shape", "get_Name", "btp_TypeOf", ...};
//     const ReadyQuery kShapeReferences[] = {&ShapeBaseBinding::ready_query,
//                                            &IDisposableWrapperBinding::ready_query};
//     constexpr BindingSpec kShapeSpec = {"TlmNs_Zelmio.TlmNs_Diagram.TlmCs_Shape_1A2B3C4D",
//                                         kShapeEntries, 3, kShapeReferences, 2};
//     using ShapeBinding = GeneratedBinding<kShapeSpec>;
//
// ShapeBinding::check_ready() in tp_new, static methods and converters;
// invoke_entry<R, Args...>(ShapeBinding::delegate_table(), k, args...) for the calls;
// &ShapeBinding::ready_query in the reference lists of the bindings that
// derive from or refer to Shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

// The data of one generated binding.
struct BindingSpec {
    const char* class_name;           // the managed interop class
    const char* const* entry_names;   // in bind order
    size_t entry_count;
    const ReadyQuery* referenced;     // base class first, then the interfaces
    size_t referenced_count;
};

template <const BindingSpec& Binding>
struct GeneratedBinding {
    // Bound on the first call (thread-safe one-time initialisation).
    static DelegateTable& delegate_table() {
        static DelegateTable table(Binding.class_name, Binding.entry_names, Binding.entry_count);
        return table;
    }
    static const ReadinessRecord& readiness_record() {
        static const ReadinessRecord record(delegate_table().outcome, Binding.referenced,
                                            Binding.referenced_count);
        return record;
    }
    static bool check_ready() { return raise_if_not_ready(readiness_record()); }
    // Answered from the whole record, so a failure reaches every type that
    // derives from or refers to this one, however deep.
    static bool ready_query(std::string* message) {
        return answer_ready_query(readiness_record(), message);
    }
};

}  // namespace zelmio
