#include "generic_callbacks.h"

#include <utility>

#include "element_runtime.h"
#include "host/boundary_records.h"
#include "interop/static_callbacks.h"
#include "sizes.gen.h"

namespace zelmio {
namespace {

using PyGenericCallbacks = PyGenericCallbacksOf<kGenericPositions>;
// ElementRecord::position holds every position.
static_assert(kGenericPositions > 0 && kGenericPositions - 1 <= INT8_MAX, "element positions");

using static_callbacks::ITEM_ERROR;
using static_callbacks::ITEM_INDEX_ERROR;
using static_callbacks::ITEM_OK;

// Never reached through a well-behaved caller; a null argument must not crash.
bool null_argument(const void* pointer) {
    if (pointer) return false;
    PyErr_SetString(PyExc_SystemError, "null argument to an item fetcher");
    return true;
}

// A handle and a String's characters are the item's; numbers and points are
// copied into the element.
ItemPayload element_payload(ElementKind kind) {
    switch (kind) {
        case ElementKind::Class:
        case ElementKind::String: return ItemPayload::Borrowed;
        case ElementKind::Double:
        case ElementKind::Int64:
        case ElementKind::PointF: return ItemPayload::Copied;
    }
    return ItemPayload::Borrowed;
}

int32_t fetch_list_item(const ElementRecord& record, PyObject* list, int32_t index, void* out) {
    if (null_argument(list) || null_argument(out)) return ITEM_ERROR;
    ItemPayload payload = element_payload(record.kind);
    return convert_list_item(list, index, [payload](PyObject*) { return payload; },
                             [&](PyObject* item) { return element_to_native(record, item, out); });
}

int32_t fetch_sequence_item(const ElementRecord& record, PyObject* sequence, int32_t index,
                            PyObject** keep, void* out) {
    if (null_argument(sequence) || null_argument(keep) || null_argument(out)) return ITEM_ERROR;
    PyObject* item = PySequence_GetItem(sequence, index);
    if (!item) {
        if (!PyErr_Occurred()) {
            PyErr_SetString(PyExc_SystemError, "a sequence gave no item and no error");
            return ITEM_ERROR;
        }
        return PyErr_ExceptionMatches(PyExc_IndexError) ? ITEM_INDEX_ERROR : ITEM_ERROR;
    }
    if (!element_to_native(record, item, out)) {
        Py_DECREF(item);
        return ITEM_ERROR;
    }
    *keep = item;  // the caller's reference from now on
    return ITEM_OK;
}

// One fetcher per slot, as managed code calls them: no context but the slot.
template <size_t P>
int32_t list_item(PyObj list, int32_t index, void* element) {
    return fetch_list_item(element_records[P], reinterpret_cast<PyObject*>(list), index, element);
}

template <size_t P>
int32_t sequence_item(PyObj sequence, int32_t index, PyObj* keep, void* element) {
    return fetch_sequence_item(element_records[P], reinterpret_cast<PyObject*>(sequence), index,
                               reinterpret_cast<PyObject**>(keep), element);
}

// The blocks: one fetcher each, list-item fetchers first, in slot order.
struct Blocks {
    generic_callbacks::ListItemFetcher lists[kGenericPositions];
    generic_callbacks::SequenceItemFetcher sequences[kGenericPositions];
};
static_assert(sizeof(Blocks) == sizeof(PyGenericCallbacks), "one array of fetchers");

// The positions are the first element records, in order.
template <size_t... P>
constexpr Blocks make_blocks(std::index_sequence<P...>) {
    return {{&list_item<P>...}, {&sequence_item<P>...}};
}

constexpr Blocks blocks = make_blocks(std::make_index_sequence<kGenericPositions>());

template <size_t... P>
constexpr PyGenericCallbacks make_table(std::index_sequence<P...>) {
    return {{&blocks.lists[P]..., &blocks.sequences[P]...}};
}

constexpr PyGenericCallbacks generic_callbacks_table =
    make_table(std::make_index_sequence<kGenericPositions>());

}  // namespace

const void* get_generic_callbacks() { return &generic_callbacks_table; }

}  // namespace zelmio
