// Native wide-string objects for tests that drive the runtime without the
// module: a builder of the BuildU16StrFn shape and ways to read and free what
// it (or GetTypeName) returned.

#include "standin_export.h"
#include "standin_runtime.h"

namespace {

zelmio::WideString* build_wide_string(const char16_t* units, int32_t count) {
    if (count < 0 || (!units && count > 0)) {
        return nullptr;
    }
    return new zelmio::WideString(units ? units : u"", static_cast<size_t>(count));
}
static_assert(std::is_same<decltype(&build_wide_string), zelmio::BuildU16StrFn>::value, "shape");

}  // namespace

STANDIN_EXPORT void* standin_u16_builder() {
    return reinterpret_cast<void*>(&build_wide_string);
}

STANDIN_EXPORT int32_t standin_u16_string_length(const void* wide) {
    return wide ? static_cast<int32_t>(static_cast<const zelmio::WideString*>(wide)->size()) : -1;
}

STANDIN_EXPORT const char16_t* standin_u16_string_data(const void* wide) {
    return wide ? static_cast<const zelmio::WideString*>(wide)->data() : nullptr;
}

STANDIN_EXPORT void standin_u16_string_free(void* wide) {
    delete static_cast<zelmio::WideString*>(wide);
}
