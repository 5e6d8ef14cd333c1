// Zelmio.Tolmar.Interop.SiApiDisposable: the casting entries of IDisposable.

#include "managed_registry.h"
#include "siapi_objects.h"
#include "standin_export.h"

namespace zelmio {
namespace standin {
namespace siapi {
namespace {

int32_t IsAssignable(const ObjectRef* object) {
    return is_assignable(kDisposableClass, ROLE_DISPOSABLE, object);
}

int32_t TypeOf(uint64_t* type_handle) {
    return type_of(kDisposableClass, "System.IDisposable", type_handle);
}

int32_t CastTo(const ObjectRef* object, uint64_t* handle) {
    return cast(kDisposableClass, "btp_CastTo", ROLE_DISPOSABLE, object, handle, true);
}

int32_t CastAs(const ObjectRef* object, uint64_t* handle) {
    return cast(kDisposableClass, "btp_CastAs", ROLE_DISPOSABLE, object, handle, false);
}

static_assert(std::is_same<decltype(&IsAssignable), ::zelmio::siapi::IsAssignableFn>::value, "shape");
static_assert(std::is_same<decltype(&TypeOf), ::zelmio::siapi::TypeOfFn>::value, "shape");
static_assert(std::is_same<decltype(&CastTo), ::zelmio::siapi::CastFn>::value, "shape");

const EntryDef kEntries[] = {
    entry("btp_IsAssignable", &IsAssignable),
    entry("btp_TypeOf", &TypeOf),
    entry("btp_CastTo", &CastTo),
    entry("btp_CastAs", &CastAs),
};

ZELMIO_STANDIN_REGISTER_CLASS(kRegisterDisposable, kDisposableClass, kEntries);

}  // namespace
}  // namespace siapi
}  // namespace standin
}  // namespace zelmio

using namespace zelmio::standin;

// A new object that is only IDisposable (Dispose through ObjectHost marks it).
STANDIN_EXPORT uint64_t standin_new_disposable(const char* type_full_name_or_null) {
    auto object = std::make_shared<siapi::SiObject>();
    object->roles = siapi::ROLE_DISPOSABLE;
    return siapi::add_si_object(type_full_name_or_null ? type_full_name_or_null
                                                       : "Zelmio.Standin.Disposable",
                                std::move(object));
}

// A new handle to the same object, as a cast would give; 0 for an unknown handle.
STANDIN_EXPORT uint64_t standin_alias_handle(uint64_t handle) {
    return siapi::alias_handle(handle);
}
