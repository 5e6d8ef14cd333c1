// Every call into managed code passes one gate. It refuses to enter with too
// little stack left (a managed stack overflow kills the process; a Python
// RecursionError does not), and it lets a KeyboardInterrupt or SystemExit
// that managed code caught come back out when the call ends; a caller then
// finds an error pending and releases what the call returned.
// Sanitizer builds also check that no Python exception is pending on entry.
#pragma once

#include <cstdint>

#include "python.h"

namespace zelmio {

// An item held for the managed call at depth on its thread.
struct HeldItem {
    PyObject* item;
    int32_t depth;
};
// The depth of items set apart to be let go: no call is that shallow, since
// outside any call items are held elsewhere, so no call's end takes them.
constexpr int32_t kBeingLetGo = 0;

// The calling thread's side of the gate.
struct ManagedCallState {
    uintptr_t stack_floor;  // lowest address a call may start from; UINTPTR_MAX until known
    PyObject* escaped;      // a non-Exception error that managed code caught in the current call
    int32_t depth;          // managed calls under way on this thread
    int32_t held_depth;     // the top item's depth; kBeingLetGo when none is left to let go
    uint64_t began;         // the number of this thread's outermost call under way
    // Items whose payloads managed code borrowed, held for the calls under way,
    // deeper ones last: each call lets go of its own when it ends.
    HeldItem* held;
    size_t held_count;
    size_t held_capacity;
};

// Initial-exec: the gate is on every call, and this keeps it to a plain
// thread-pointer load, with no call to __tls_get_addr. It takes a few bytes of
// the static TLS that glibc reserves for modules loaded at run time.
inline thread_local ManagedCallState managed_call_state
    __attribute__((tls_model("initial-exec"))) = {UINTPTR_MAX, nullptr, 0, 0, 0, nullptr, 0, 0};

// The process's side, guarded by the interpreter lock, which every thread
// holds while it calls managed code. Outermost calls are numbered as they
// begin. A handle replaced while calls are under way, on any thread, waits in
// a batch for the calls under way when the batch closed: those numbered below
// its stamp. When the last of them ends, the batch is freed and the next one,
// gathered meanwhile, closes; calls that begin later never hold a batch back.
struct ManagedCallsUnderWay {
    uint64_t next_number;    // of the next outermost call
    int64_t under_way;       // outermost calls under way
    uint64_t closed_before;  // the closed batch's stamp; 0: no batch is closed
    int64_t closed_waits;    // calls numbered below it still under way
};
inline ManagedCallsUnderWay managed_calls = {1, 0, 0, 0};

// Slow paths of the gate (managed_call.cpp, held_items.cpp).
bool enter_with_unknown_or_low_stack(ManagedCallState& state);
void end_with_work_left(ManagedCallState& state);
void release_deferred_handles();
void fail_on_pending_error_at_managed_entry();
bool grow_held_items(ManagedCallState& state);
bool hold_outside_managed_calls(PyObject* item);
void let_go_of_held_items(ManagedCallState& state);

// Called by the error catcher that managed code uses: a BaseException that is
// not an Exception (Ctrl-C, exit) is kept to be raised again when the managed
// call ends, whether managed code then failed or caught the error and went on.
// With no call of ours under way on this thread, nothing would raise it
// again: it is reported unraisable (in reporter, when given) instead.
// Increfs value; the caller keeps its own reference. Nothing may be pending.
void keep_escaped_error(PyObject* value, PyObject* reporter = nullptr);

// The pending Ctrl-C or exit of a callback that reports nothing, kept (or
// reported) as keep_escaped_error does; nothing is pending afterwards.
// handled: the error being handled when it was raised, its context.
void keep_pending_interrupt(PyObject* reporter = nullptr, PyObject* handled = nullptr);

// Releases a handle that a managed call under way may hold (an object
// re-initialised from a callback, or from another thread while a call waits
// in one): at once when no call is under way in the process, else once every
// outermost call under way now has ended.
void release_after_managed_calls(uint64_t handle);

// Keeps item alive for managed code that was handed a payload borrowed from
// it (its characters, its handle, its fields), whatever Python code runs
// meanwhile, on any thread: until the innermost managed call under way on this
// thread ends. With no call of ours under way no end can be told, so the
// thread keeps only the last kOutsideHolds items so handed on, and lets go of
// them when it ends. False with an error pending when it cannot be held.
constexpr Py_ssize_t kOutsideHolds = 256;

inline bool hold_for_managed_call(PyObject* item) {
    ManagedCallState& state = managed_call_state;
    if (state.depth == 0) return hold_outside_managed_calls(item);
    if (state.held_count == state.held_capacity && !grow_held_items(state)) return false;
    Py_INCREF(item);
    state.held[state.held_count++] = {item, state.depth};
    state.held_depth = state.depth;
    return true;
}

// The gate's stack rule alone: false with its RecursionError pending. Also
// asked before the runtime is started, which runs managed code too.
inline bool managed_stack_left(ManagedCallState& state = managed_call_state) {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) > state.stack_floor ||
           enter_with_unknown_or_low_stack(state);
}

class ManagedCall {
public:
    ManagedCall() : state_(managed_call_state) {
#ifdef ZELMIO_CHECK_BOUNDARY
        if (PyErr_Occurred()) fail_on_pending_error_at_managed_entry();
#endif
        entered_ = managed_stack_left(state_);
        if (!entered_) return;
        outer_escaped_ = state_.escaped;
        state_.escaped = nullptr;
        if (state_.depth++ == 0) begin_outermost();
    }
    ~ManagedCall() {
        if (!entered_) return;
        if (--state_.depth == 0) end_outermost();
        if (state_.escaped || state_.held_depth > state_.depth) end_with_work_left(state_);
        state_.escaped = outer_escaped_;
    }
    ManagedCall(const ManagedCall&) = delete;
    ManagedCall& operator=(const ManagedCall&) = delete;

    // False: the call must not be made; a RecursionError is pending.
    bool entered() const { return entered_; }

private:
    void begin_outermost() {
        state_.began = managed_calls.next_number++;
        ++managed_calls.under_way;
    }
    void end_outermost() {
        ManagedCallsUnderWay& calls = managed_calls;
        --calls.under_way;
        if (state_.began < calls.closed_before && --calls.closed_waits == 0)
            release_deferred_handles();
    }

    ManagedCallState& state_;
    PyObject* outer_escaped_ = nullptr;
    bool entered_;
};

// call() through the gate: its result, or failed (a RecursionError pending)
// when the gate refuses; for entries reached through the host's tables.
template <class R, class Call>
R through_gate(R failed, Call&& call) {
    ManagedCall gate;
    return gate.entered() ? call() : failed;
}

// A managed entry (or the typed call of one) that passes the gate; called like
// the function pointer it holds. A refused call returns a zero value with the
// RecursionError pending, which every caller already treats as a failure.
template <class Fn>
struct ManagedEntry;

template <class R, class... A>
struct ManagedEntry<R (*)(A...)> {
    using Fn = R (*)(A...);
    Fn fn = nullptr;

    ManagedEntry() = default;
    ManagedEntry(Fn f) : fn(f) {}
    explicit operator bool() const { return fn != nullptr; }

    R operator()(A... args) const {
        ManagedCall call;
        if (!call.entered()) return R();
        return fn(args...);
    }
};

// The gated form of Fn, whether Fn is a function pointer or already gated.
template <class Fn> struct ManagedEntryOf { using type = ManagedEntry<Fn>; };
template <class Fn> struct ManagedEntryOf<ManagedEntry<Fn>> { using type = ManagedEntry<Fn>; };
template <class Fn> using managed_entry_t = typename ManagedEntryOf<Fn>::type;

template <class Fn>
inline managed_entry_t<Fn> managed_entry(void* bound) {
    return managed_entry_t<Fn>(reinterpret_cast<typename managed_entry_t<Fn>::Fn>(bound));
}

// ---- what an entry reports: one rule for iteration and casting alike --------------

enum class EntryOutcome { Value, End, Failed };

// What a status means when no exception is pending; Failed: the entry
// defines no such status.
inline EntryOutcome step_status(int32_t status) {  // MoveNext
    return status == 0 ? EntryOutcome::Value : status == 1 ? EntryOutcome::End : EntryOutcome::Failed;
}
inline EntryOutcome cast_status(int32_t status) {  // btp_CastTo, btp_CastAs: End is the failed cast
    return status > 0 ? EntryOutcome::Value : status == 0 ? EntryOutcome::End : EntryOutcome::Failed;
}
inline EntryOutcome any_status(int32_t) { return EntryOutcome::Value; }  // the status adds nothing

// RuntimeError: entry of type_name gave status and no error.
void raise_undefined_status(const char* entry, const char* type_name, int32_t status);

// A pending exception is the outcome whatever the status; else the status
// means what meaning says, and one it does not define is an error. release()
// drops what the entry wrote unless the outcome is Value, so no C-API call
// follows with an exception pending except the release itself.
template <typename Meaning, typename Release>
inline EntryOutcome entry_outcome(const char* entry, const char* type_name, int32_t status,
                                  Meaning meaning, Release&& release) {
    EntryOutcome outcome = PyErr_Occurred() ? EntryOutcome::Failed : meaning(status);
    if (outcome == EntryOutcome::Value) return outcome;
    release();
    if (outcome == EntryOutcome::Failed && !PyErr_Occurred())
        raise_undefined_status(entry, type_name, status);
    return outcome;
}

}  // namespace zelmio
