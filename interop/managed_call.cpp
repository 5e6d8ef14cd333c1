#include "managed_call.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "raising.h"
#include "wrapper_object.h"

namespace zelmio {
namespace {

// Stack kept free below a managed call: managed code runs there until it calls
// back, and unwinds its exceptions there when a callback fails.
constexpr size_t kManagedStackMargin = 256 * 1024;

// Never less than this, whatever the stack's size: a cold first call, or an
// exception unwound through a failed callback, was seen to use up to 46 KiB
// below the gate (ASan build) and to overflow with less than 36 KiB kept.
constexpr size_t kManagedStackFloor = 96 * 1024;
static_assert(kManagedStackFloor <= kManagedStackMargin, "");

// A small stack keeps most of itself for the calls it was made for, but never
// less than the runtime needs.
constexpr size_t managed_stack_margin(size_t stack_size) {
    return std::clamp(stack_size / 4, kManagedStackFloor, kManagedStackMargin);
}

// The lowest address from which this thread may still enter managed code; 0
// (no limit) when the thread's stack cannot be told. A stack no bigger than
// its margin puts it at or above the stack's top: every call is refused.
uintptr_t thread_stack_floor() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    void* low = nullptr;
    size_t size = 0;
    int failed = pthread_attr_getstack(&attributes, &low, &size);
    pthread_attr_destroy(&attributes);
    if (failed || !low || !size) return 0;
    return reinterpret_cast<uintptr_t>(low) + managed_stack_margin(size);
}

}  // namespace

bool enter_with_unknown_or_low_stack(ManagedCallState& state) {
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (state.stack_floor == UINTPTR_MAX) {
        state.stack_floor = thread_stack_floor();
        if (here > state.stack_floor) return true;
    }
    PyErr_SetString(PyExc_RecursionError,
                    "maximum recursion depth exceeded: too little stack left to call managed code");
    return false;
}

void keep_escaped_error(PyObject* value, PyObject* reporter) {
    ManagedCallState& state = managed_call_state;
    if (state.depth == 0) {
        Py_INCREF(value);
        raise_again(value);
        PyErr_WriteUnraisable(reporter);
        return;
    }
    // A later one takes the place of an earlier one, which becomes its context
    // as the interpreter chains them, unless it has a context of its own.
    if (state.escaped) chain_context(value, state.escaped);
    Py_INCREF(value);
    Py_XSETREF(state.escaped, value);
}

void keep_pending_interrupt(PyObject* reporter, PyObject* handled) {
    PyObject* error = take_error();
    if (!error) return;
    if (handled) chain_context(error, handled);
    keep_escaped_error(error, reporter);
    Py_DECREF(error);
}

namespace {

// The call has ended, in an error or not: the kept error is raised again.
// The managed side's error becomes its context unless it has one of its own,
// or the chain would then loop back to it.
void restore_escaped_error(ManagedCallState& state) {
    PyObject* escaped = state.escaped;
    state.escaped = nullptr;
    PyObject* error = take_error();
    if (error) chain_context(escaped, error);
    Py_XDECREF(error);
    raise_again(escaped);
}

std::vector<uint64_t> closed_batch;  // waits for the calls under way when it closed
std::vector<uint64_t> open_batch;    // gathers while a batch is closed

// The open batch waits for the calls under way now, none of which has ended.
void close_open_batch() {
    ManagedCallsUnderWay& calls = managed_calls;
    closed_batch.swap(open_batch);
    calls.closed_before = calls.next_number;
    calls.closed_waits = calls.under_way;
}

}  // namespace

void release_after_managed_calls(uint64_t handle) {
    ManagedCallsUnderWay& calls = managed_calls;
    if (handle == 0 || calls.under_way == 0) {
        release_handle(handle);
        return;
    }
    try {
        open_batch.push_back(handle);
    } catch (const std::bad_alloc&) {
        return;  // kept for good rather than freed under a caller
    }
    if (calls.closed_before == 0) close_open_batch();
}

// The closed batch's calls have all ended: it is freed, and the open batch
// closes, or is freed too when no call is under way.
void release_deferred_handles() {
    ManagedCallsUnderWay& calls = managed_calls;
    std::vector<uint64_t> due, also_due;
    due.swap(closed_batch);
    calls.closed_before = 0;
    if (!open_batch.empty()) {
        if (calls.under_way) close_open_batch();
        else also_due.swap(open_batch);
    }
    for (uint64_t handle : due) release_handle(handle);
    for (uint64_t handle : also_due) release_handle(handle);
}

// A call has ended with items to let go of or an error to raise again: the
// items first, so the error is pending when the caller looks.
void end_with_work_left(ManagedCallState& state) {
    if (state.held_depth > state.depth) let_go_of_held_items(state);
    if (state.escaped) restore_escaped_error(state);
}

void raise_undefined_status(const char* entry, const char* type_name, int32_t status) {
    PyErr_Format(PyExc_RuntimeError, "%s of %s failed with status %d and no error", entry, type_name,
                 static_cast<int>(status));
}

void fail_on_pending_error_at_managed_entry() {
    std::fprintf(stderr, "zelmio: a managed entry was called with a Python exception pending\n");
    PyErr_Print();
    std::fflush(stderr);
    std::abort();
}

}  // namespace zelmio
