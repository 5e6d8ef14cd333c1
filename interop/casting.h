// The answers of the casting entries, built on the rule for what an entry
// reports (managed_call.h), and the casting statics of the
// runtime's interface wrapper types (_type_of, _cast_to, _cast_as,
// _is_assignable, _reinterpret_obj): one scheme, filled with each type's own
// table entries and its own wrap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "managed_call.h"
#include "python.h"
#include "wrapper_object.h"

namespace zelmio {

// The answer of an entry whose status adds nothing to the handle it writes
// (btp_TypeOf, btp_GetType, btp_AsUniEnum, btp_ReInterpretObj, GetObjType):
// null after a pending exception (the handle released), else make().
template <typename Make>
PyObject* handle_result(int32_t status, uint64_t handle, Make&& make) {
    if (entry_outcome(nullptr, nullptr, status, any_status, [&] { release_handle(handle); }) !=
        EntryOutcome::Value)
        return nullptr;
    return make();
}
// The Type object of a type handle that btp_TypeOf, btp_GetType or GetObjType wrote.
PyObject* type_result(int32_t status, uint64_t type_handle);

// _type_of of every castable type: the readiness check (true: not ready),
// then btp_TypeOf through call(uint64_t* slot) with a zeroed slot.
template <typename NotReady, typename Call>
PyObject* type_of_entry(NotReady&& not_ready, Call&& call) {
    if (not_ready()) return nullptr;
    uint64_t type_handle = 0;
    int32_t status = call(&type_handle);
    return type_result(status, type_handle);
}

// Settles every cast outcome but a positive status: true with *answer set
// (the handle released), false when the caller makes the value.
bool settle_cast(const char* entry, const char* type_name, int32_t status, uint64_t handle,
                 PyObject** answer);
// make_cast_result(status, value), value stolen; null stays null.
PyObject* hand_cast(int32_t status, PyObject* value);

// The answer of a cast entry that returned status and wrote handle (0 when it
// writes none, as an enum's casts): a pending exception is the outcome; 0 is
// the failed cast; a negative status without an error is undefined, so a
// RuntimeError naming the entry and the type. These release the handle. Only
// a positive status makes the value (wrap() takes over the handle) and hands
// it with the status to make_cast_result.
template <typename Wrap>
PyObject* cast_result(const char* entry, const char* type_name, int32_t status, uint64_t handle,
                      Wrap&& wrap) {
    PyObject* answer;
    if (settle_cast(entry, type_name, status, handle, &answer)) return answer;
    return hand_cast(status, wrap());
}

struct CastingScheme {
    PyTypeObject* type;
    bool (*check_ready)();
    void* const* (*entries)();  // the type's bound entries (after check_ready)
    size_t is_assignable, type_of, cast_to, cast_as;  // entry indexes
    PyObject* (*wrap)(uint64_t handle);                // None for 0; takes over the handle
};

// _cast_to / _cast_as with the entry at index entry.
PyObject* cast_object(const CastingScheme& scheme, PyObject* object, size_t entry);
PyObject* is_assignable_object(const CastingScheme& scheme, PyObject* object);
PyObject* type_of(const CastingScheme& scheme);
// The tables of these types have no reinterpret entry: always TypeError.
PyObject* refuse_reinterpret(PyTypeObject* type, PyObject* object);

template <const CastingScheme& S>
struct CastingStatics {
    static PyObject* cast_to(PyObject*, PyObject* object) { return cast_object(S, object, S.cast_to); }
    static PyObject* cast_as(PyObject*, PyObject* object) { return cast_object(S, object, S.cast_as); }
    static PyObject* is_assignable(PyObject*, PyObject* object) {
        return is_assignable_object(S, object);
    }
    static PyObject* type_of(PyObject*, PyObject*) { return zelmio::type_of(S); }
    static PyObject* reinterpret_obj(PyObject*, PyObject* object) {
        return refuse_reinterpret(S.type, object);
    }
};

}  // namespace zelmio
