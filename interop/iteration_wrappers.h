// _IDisposableWrapper (IDisposable), _IterWrapper (IEnumerator) and
// _IterableWrapper (IEnumerable) of zelmio.diagram._tolmar._interop.
#pragma once

#include <cstdint>
#include <string>

#include "delegate_table.h"
#include "python.h"

namespace zelmio {

extern PyTypeObject IDisposableWrapperType;
extern PyTypeObject IterWrapperType;
extern PyTypeObject IterableWrapperType;

struct IDisposableWrapperBinding {
    enum Entry { IsAssignable, TypeOf, CastTo, CastAs, EntryCount };
    static RuntimeDelegateTable<EntryCount>& delegate_table();
    static bool check_ready();
    // Asked by the disposable classes and the typed iterator types.
    static bool ready_query(std::string* message);
    // None for 0, else a new _IDisposableWrapper owning the handle (released on failure).
    static PyObject* wrap(uint64_t handle);
};

struct IterWrapperBinding {
    enum Entry { MoveNext, IsAssignable, TypeOf, CastTo, CastAs, EntryCount };
    static RuntimeDelegateTable<EntryCount>& delegate_table();
    static bool check_ready();
    static PyObject* wrap(uint64_t handle);
};

struct IterableWrapperBinding {
    enum Entry {
        GetEnumerator, CreateInstanceFromPyIterable, IsAssignable, TypeOf, CastTo, CastAs,
        EntryCount
    };
    static RuntimeDelegateTable<EntryCount>& delegate_table();
    static bool check_ready();
    // Asked by the collection types.
    static bool ready_query(std::string* message);
    static PyObject* wrap(uint64_t handle);
};

// tp_iter of _IterableWrapper and of every collection wrapper type: a new
// enumerator, in its registered runtime type when that type lists
// _IterWrapper among its implicit interfaces, else in _IterWrapper.
PyObject* iterable_wrapper_iter(PyObject* self);

}  // namespace zelmio
