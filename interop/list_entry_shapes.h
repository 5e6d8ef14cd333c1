// Shapes of the managed entries behind the collection, list, array and
// array-list wrapper types (Zelmio.Tolmar.Interop.SiApiCntCollection,
// SiApiReadOnlyCollectionBase, SiApiCntList, SiApiCollectionBase, SiApiArray,
// SiApiArrayList). The stand-in runtime includes this header too, so the two
// sides cannot drift apart.
//
// Indices, counts, starts, stops and steps are int32. Status results: 0
// success, 2 index out of range, anything else a Python exception is pending
// (Pop: 1 for an empty list). Done flags (SqInplaceConcat, MpSetItems): 1 the
// managed side did all of it, anything else hands the work back.
#pragma once

#include <cstdint>

#include "../host/boundary_records.h"

namespace zelmio {
namespace siapi {

using SqLengthFn = int32_t (*)(uint64_t collection);
using SqContainsFn = int32_t (*)(uint64_t collection, const VariantArg* value);  // non-zero: present
using CountOfFn = int32_t (*)(uint64_t collection, const VariantArg* value);
// Bound but never called by the module.
using CreateInstanceFn = int32_t (*)(PyObj source, uint64_t* handle);

using SqGetItemFn = int32_t (*)(uint64_t list, int32_t index, PyObj* element);  // status
using SqGetItemNoCheckFn = PyObj (*)(uint64_t list, int32_t index);  // null: failure
using SqSetItemFn = int32_t (*)(uint64_t list, int32_t index, const VariantArg* value);  // status
using SqSetItemNoCheckFn = void (*)(uint64_t list, int32_t index, const VariantArg* value);
using AddFn = void (*)(uint64_t list, const VariantArg* value);
using InsertFn = void (*)(uint64_t list, int32_t index, const VariantArg* value);
using RemoveFn = int32_t (*)(uint64_t list, const VariantArg* value);  // non-zero: removed
using RemoveAtFn = int32_t (*)(uint64_t list, int32_t index);  // status
// 0 popped (a new reference in *element), 1 empty, 2 index out of range.
using PopFn = int32_t (*)(uint64_t list, int32_t index_given, int32_t index, PyObj* element);
using ListActionFn = void (*)(uint64_t list);  // Clear, Reverse
using SqInplaceConcatFn = int32_t (*)(uint64_t list, const ObjectRef* other);  // done flag
using SqInplaceRepeatFn = void (*)(uint64_t list, int32_t count);
using MpSetItemsFn = int32_t (*)(uint64_t list, const ObjectRef* source, int32_t start,
                                 int32_t count, int32_t step);  // done flag
// start is the highest index of the slice and step is negative; the array
// list's entry takes the lowest index with step -1 for a contiguous slice.
using MpRemoveItemsFn = void (*)(uint64_t list, int32_t start, int32_t count, int32_t step);
using SortFn = void (*)(uint64_t list, int32_t reverse);
// Index of the first equal element in the range, negative when none.
using IndexByFn = int32_t (*)(uint64_t list, int32_t start_given, int32_t start,
                              int32_t stop_given, int32_t stop, const VariantArg* value);
using EnsureCapacityFn = void (*)(uint64_t list, int32_t additional);

}  // namespace siapi
}  // namespace zelmio
