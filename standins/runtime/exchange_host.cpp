// Zelmio.Tolmar.Interop.ExchangeHost: the module hands its callbacks over
// here, and frees the managed objects its Python objects held.

#include "managed_registry.h"
#include "standin_runtime.h"
#include "text_utf.h"

namespace zelmio {
namespace standin {

// The name is copied out inside the with_object callback, and the wide string is built only after
// that call has returned. A handle with no object gives nullptr, not an empty string.
WideString* wide_type_name(uint64_t handle) {
    std::string name;
    if (!with_object(handle, [&](ManagedObject& object) { name = object.type_name; })) {
        return nullptr;
    }
    return make_u16_str(utf8_to_utf16(name));
}

namespace {

// A scripted result is returned before the handle is looked up, so a script can answer even for a
// handle that has no object.
WideString* GetTypeName(uint64_t handle) {
    EntryCall call(kExchangeHost, "GetTypeName", {LogArg::handle(handle)});
    if (call.scripted()) {
        return call.result<WideString*>();
    }
    return wide_type_name(handle);
}

// Which picks both the logged method name and the place the pointer is kept. A scripted call
// returns before store_callback, so the pointer it was given is not stored.
template <Callback Which>
void SetCallback(const void* callback_or_table) {
    EntryCall call(kExchangeHost, callback_setter_name(Which), {LogArg::pointer(callback_or_table)});
    if (call.scripted()) {
        return;
    }
    store_callback(Which, callback_or_table);
}

// No pending arguments are kept here, so creating the EntryCall is all this entry does.
void FreePendingArgs() {
    EntryCall call(kExchangeHost, "FreePendingArgs", {});
}

void FreeInstance(uint64_t handle) {
    EntryCall call(kExchangeHost, "FreeInstance", {LogArg::handle(handle)});
    if (call.scripted()) {
        return;
    }
    // The entry returns void, so a handle that free_object does not know can't be reported to the
    // caller; it is recorded instead.
    if (free_object(handle) == FreeResult::Unknown) {
        record_double_free(handle);
    }
    // Type objects are permanent: freeing one is harmless and changes nothing.
}

void InitServices() {
    EntryCall call(kExchangeHost, "InitServices", {});
    if (call.scripted()) {
        return;
    }
    record_init_services();
}

void BoxStcTarget() {
    EntryCall call(kExchangeHost, "BoxStcTarget", {});
}

// These checks stop the build when a function's signature drifts from the pointer type declared
// for its entry.
static_assert(std::is_same<decltype(&GetTypeName), exchange_host::GetTypeNameFn>::value, "shape");
// One instance stands for every setter, because Which does not appear in the function's signature.
static_assert(std::is_same<decltype(&SetCallback<Callback::Exception>),
                           exchange_host::SetCallbackFn>::value, "shape");
static_assert(std::is_same<decltype(&FreePendingArgs), exchange_host::FreePendingArgsFn>::value,
              "shape");
static_assert(std::is_same<decltype(&FreeInstance), exchange_host::FreeInstanceFn>::value, "shape");
static_assert(std::is_same<decltype(&InitServices), exchange_host::InitServicesFn>::value, "shape");
static_assert(std::is_same<decltype(&BoxStcTarget), exchange_host::BoxStcTargetFn>::value, "shape");

// Setter names are spelled out here and also come from callback_setter_name for the log, so a
// rename has to be made in both.
const EntryDef kEntries[] = {
    entry("GetTypeName", &GetTypeName),
    entry("SetExceptionCallback", &SetCallback<Callback::Exception>),
    entry("SetCatchAndClearErrorCallback", &SetCallback<Callback::CatchAndClearError>),
    entry("SetU16StrBuilderCallback", &SetCallback<Callback::U16StrBuilder>),
    entry("SetPyStrBuilderCallback", &SetCallback<Callback::PyStrBuilder>),
    entry("SetPyUnraisableStrBuilderCallback", &SetCallback<Callback::PyUnraisableStrBuilder>),
    entry("SetPyBytesBuilderCallback", &SetCallback<Callback::PyBytesBuilder>),
    entry("SetPyObjApiCallbacks", &SetCallback<Callback::PyObjApi>),
    entry("SetPyStaticCallbacks", &SetCallback<Callback::PyStatic>),
    entry("SetPyGenericCallbacks", &SetCallback<Callback::PyGeneric>),
    entry("FreePendingArgs", &FreePendingArgs),
    entry("FreeInstance", &FreeInstance),
    entry("InitServices", &InitServices),
    entry("BoxStcTarget", &BoxStcTarget),
};

ZELMIO_STANDIN_REGISTER_CLASS(kRegisterExchangeHost, kExchangeHost, kEntries);

}  // namespace
}  // namespace standin
}  // namespace zelmio
