// Items whose payloads managed code borrowed, held until the calls that read
// them end (the gate's side is in managed_call.h).
#include "managed_call.h"

#include <cstring>

namespace zelmio {

namespace {

// A buffer longer than this is given back when its calls have ended.
constexpr size_t kKeptHeldCapacity = 1024;

void free_held_buffer(ManagedCallState& state) {
    PyMem_RawFree(state.held);
    state.held = nullptr;
    state.held_capacity = 0;
}

// Frees the thread's buffer when the thread ends. A thread_local with a
// destructor is made on its first use: only growing the buffer uses it, so the
// gate's fast path reads plain thread data.
struct HeldBufferOwner {
    bool armed = false;
    ~HeldBufferOwner() { free_held_buffer(managed_call_state); }
};
thread_local HeldBufferOwner held_buffer_owner;

}  // namespace

bool grow_held_items(ManagedCallState& state) {
    size_t capacity = state.held_capacity ? state.held_capacity * 2 : 64;
    void* grown = capacity <= PY_SSIZE_T_MAX / sizeof(HeldItem)
                      ? PyMem_RawRealloc(state.held, capacity * sizeof(HeldItem))
                      : nullptr;
    if (!grown) {
        PyErr_NoMemory();
        return false;
    }
    held_buffer_owner.armed = true;
    state.held = static_cast<HeldItem*>(grown);
    state.held_capacity = capacity;
    return true;
}

// The ended call's items: those held deeper than the calls still under way,
// on top. They are set apart before any is let go, since letting go may run
// Python code (a finalizer) that makes calls and holds items of its own: those
// calls see none of them, so each lets go of its own items only and every
// finalizer runs at this same nesting. Holds made meanwhile sit above the ones
// set apart and close the gap afterwards.
void let_go_of_held_items(ManagedCallState& state) {
    size_t end = state.held_count;
    size_t first = end;
    while (first && state.held[first - 1].depth > state.depth) --first;
    for (size_t i = first; i < end; ++i) state.held[i].depth = kBeingLetGo;
    state.held_depth = kBeingLetGo;
    // The buffer may move as holds are made meanwhile: it is indexed anew each time.
    for (size_t i = end; i-- > first;) Py_DECREF(state.held[i].item);
    size_t made_meanwhile = state.held_count - end;
    if (made_meanwhile)
        std::memmove(state.held + first, state.held + end, made_meanwhile * sizeof(HeldItem));
    state.held_count = first + made_meanwhile;
    state.held_depth = state.held_count ? state.held[state.held_count - 1].depth : kBeingLetGo;
    if (state.held_count == 0 && state.held_capacity > kKeptHeldCapacity) free_held_buffer(state);
}

// The thread's last items handed on outside any call, oldest first, in its
// thread-state dictionary: the interpreter lets go of them when the thread ends.
bool hold_outside_managed_calls(PyObject* item) {
    static PyObject* key = nullptr;  // lives as long as the process
    if (!key && !(key = PyUnicode_InternFromString("zelmio.diagram held list items"))) return false;
    PyObject* thread_dict = PyThreadState_GetDict();
    if (!thread_dict) {
        PyErr_NoMemory();
        return false;
    }
    PyObject* held = PyDict_GetItemWithError(thread_dict, key);
    if (!held) {
        if (PyErr_Occurred()) return false;
        held = PyList_New(0);
        if (!held) return false;
        int stored = PyDict_SetItem(thread_dict, key, held);
        Py_DECREF(held);  // the dictionary's now
        if (stored < 0) return false;
    }
    if (!PyList_CheckExact(held)) {
        PyErr_SetString(PyExc_RuntimeError, "the thread's held list items were replaced");
        return false;
    }
    // Letting go of the oldest may run Python code; the list stays consistent.
    Py_INCREF(held);
    Py_ssize_t over = PyList_GET_SIZE(held) - (kOutsideHolds - 1);
    bool kept = (over <= 0 || PyList_SetSlice(held, 0, over, nullptr) == 0) &&
                PyList_Append(held, item) == 0;
    Py_DECREF(held);
    return kept;
}

}  // namespace zelmio
