// What the managed classes of the stand-in runtime share: the object store,
// the callbacks the module handed over, scripted outcomes, faults and the
// per-call bookkeeping (EntryCall). Hand-written and generated entries use it.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "boundary_records.h"
#include "call_log.h"

namespace zelmio {
namespace standin {

constexpr const char* kAssemblyName = "TlmInterop.Zelmio.Diagram";
constexpr const char* kExchangeHost = "Zelmio.Tolmar.Interop.ExchangeHost";
constexpr const char* kObjectHost = "Zelmio.Tolmar.Interop.ObjectHost";
constexpr const char* kRuntimeTypeName = "System.RuntimeType";
constexpr const char* kObjectTypeName = "System.Object";

// ---- object store -----------------------------------------------------------

struct ManagedObject {
    std::string type_name;  // full name, UTF-8
    uint64_t type_key = 0;
    bool permanent = false;  // type objects: never freed, not live
    bool disposed = false;
    bool has_string = false;
    std::u16string string_value;
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> items;
};

// Adds the object under a fresh handle (handles are never reused).
uint64_t add_object(ManagedObject object);
uint64_t new_object(const std::string& type_name, const std::u16string* string_value);
// Runs fn on the object under the store lock; false for an unknown handle.
// fn must not call back into the module.
bool with_object(uint64_t handle, const std::function<void(ManagedObject&)>& fn);
bool object_exists(uint64_t handle);

enum class FreeResult { Freed, Permanent, Unknown };
FreeResult free_object(uint64_t handle);

// The permanent type object of a type (created on first use).
uint64_t type_handle_of(const std::string& type_name);
// One key per distinct type name, assigned on first sight.
uint64_t type_key_of(const std::string& type_name);
// Full name of a type handle; nullptr when the handle names no type. The
// pointer stays valid for the life of the process.
const char* type_name_of_handle(uint64_t type_handle);
void set_base_type(const std::string& type_name, const std::string& base_name);
// True when the object's type, a base of it, or System.Object is type_handle.
bool object_is_type_of(uint64_t handle, uint64_t type_handle);
int64_t live_handle_count();
void forget_objects();  // drops every non-permanent object (handles stay unused)

// ---- callbacks handed over through ExchangeHost.Set* --------------------------

enum class Callback : int {
    Exception,
    CatchAndClearError,
    U16StrBuilder,
    PyStrBuilder,
    PyUnraisableStrBuilder,
    PyBytesBuilder,
    PyObjApi,
    PyStatic,
    PyGeneric,
    Count
};
constexpr int kCallbackCount = static_cast<int>(Callback::Count);

const char* callback_setter_name(Callback which);  // e.g. "SetPyStrBuilderCallback"
void store_callback(Callback which, const void* value);
const void* stored_callback(Callback which);
template <class F>
F callback_as(Callback which) {
    return reinterpret_cast<F>(const_cast<void*>(stored_callback(which)));
}
void record_init_services();

// ---- values and exceptions through the module's callbacks -------------------

// A new str, or nullptr (and a fault) when no builder was handed over.
PyObj make_py_str(const std::u16string& text);
// A new native wide-string object, or nullptr (and a fault) without a builder.
WideString* make_u16_str(const std::u16string& text);
// Calls the module's exception callback with two new strs, as managed code
// does when an exception escapes an entry.
void raise_managed_exception(const std::string& type_text, const std::string& message);
void raise_null_reference();

// ---- bodies shared by several entries and the control API ---------------

// The object's type full name as a new native wide string; nullptr for an
// unknown handle (no exception).
WideString* wide_type_name(uint64_t handle);
// ToString of an object: 1 with a new str in *slot (its string value, else
// its type full name); 0 after raising NullReferenceException for an unknown
// handle, or when the str could not be built.
int32_t object_to_string(uint64_t handle, PyObj* slot);

// ---- faults -----------------------------------------------------------------

// Something the module did wrong (double free, call after shutdown, missing
// callback): kept for the control API, never fatal.
void record_fault(const std::string& what);
void record_double_free(uint64_t handle);

// ---- domain -----------------------------------------------------------------

bool domain_initialized();
// True after a domain was shut down and none was created since.
bool domain_shut_down();

// ---- one entry call -----------------------------------------------------------

// Logs the call, notes a call after shutdown, and applies an outcome scripted
// for "<class full name>.<method>": a scripted exception is raised through the
// module's callback. When scripted() is true the entry does no work and
// returns result<T>(): the scripted value, or T{} after an exception.
class EntryCall {
public:
    EntryCall(const char* class_full_name, const char* method, std::initializer_list<LogArg> args);

    bool scripted() const { return scripted_; }

    template <class T>
    T result() const {
        if constexpr (std::is_void<T>::value) {
            return;
        } else if constexpr (std::is_pointer<T>::value) {
            return nullptr;
        } else {
            return has_value_ ? static_cast<T>(value_) : T{};
        }
    }

private:
    bool scripted_ = false;
    bool has_value_ = false;
    int64_t value_ = 0;
};

}  // namespace standin
}  // namespace zelmio
