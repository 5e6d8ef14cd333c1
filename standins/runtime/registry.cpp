// (class full name, method) -> entry, and standin_clr_create_delegate on top.

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "managed_registry.h"
#include "standin_export.h"
#include "standin_runtime.h"

namespace zelmio {
namespace standin {
namespace {

// Finds the function pointer for a managed class and method name, and reports a status code when
// it can't. Registration fills a map of classes to methods, usually while the library loads; later
// lookups read it under the same mutex. standin_clr_create_delegate first requires an initialised
// domain, then lets resolve_entry check the assembly, the class and the method in that order.
// Names listed in an environment variable are treated as absent, though they remain registered.
// The codes have their top bit set and so become negative, while success is 0.
constexpr int32_t kStatusFail = static_cast<int32_t>(0x80004005);
constexpr int32_t kStatusPointer = static_cast<int32_t>(0x80004003);
constexpr int32_t kStatusInvalidArg = static_cast<int32_t>(0x80070057);
constexpr int32_t kStatusNoAssembly = static_cast<int32_t>(0x80070002);
constexpr int32_t kStatusNoClass = static_cast<int32_t>(0x80131522);
constexpr int32_t kStatusNoMethod = static_cast<int32_t>(0x80131513);

struct Registry {
    std::mutex lock;
    std::map<std::string, std::map<std::string, ZelmioEntryFn>> classes;
};

// Leaked: filled from static initialisers of other files, in any order.
Registry& registry() {
    static Registry& r = *new Registry;
    return r;
}

// Strips spaces and tabs at both ends only; text made of nothing else becomes empty.
std::string trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return std::string();
    }
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// Names listed in ZELMIO_STANDIN_MISSING, read at every resolution.
std::set<std::string> missing_names() {
    std::set<std::string> names;
    const char* text = std::getenv("ZELMIO_STANDIN_MISSING");
    if (!text) {
        return names;
    }
    std::string all = text;
    size_t start = 0;
    // The bound includes size() so that the last name and a trailing comma end the loop normally.
    // For "A,B" start runs 0, 2, 4: A and B are taken, and 4 is past the size of 3.
    while (start <= all.size()) {
        size_t comma = all.find(',', start);
        if (comma == std::string::npos) {
            comma = all.size();
        }
        std::string name = trim(all.substr(start, comma - start));
        // Empty pieces, as in "A,,B", must not become names.
        if (!name.empty()) {
            names.insert(name);
        }
        start = comma + 1;
    }
    return names;
}

// "Name" or a display name "Name, Version=..." -> "Name".
std::string simple_name(const char* text) {
    std::string name = text;
    size_t comma = name.find(',');
    if (comma != std::string::npos) {
        name.resize(comma);
    }
    return trim(name);
}

int32_t resolve_entry(const char* assembly, const char* class_name, const char* method,
                      void** entry) {
    // Without a place for the result nothing else can be reported, so this comes before the other
    // checks.
    if (!entry) {
        return kStatusPointer;
    }
    *entry = nullptr;
    if (!assembly || !class_name || !method) {
        return kStatusInvalidArg;
    }
    // Only the simple name is compared; a version or anything else after the first comma is
    // ignored.
    if (simple_name(assembly) != kAssemblyName) {
        return kStatusNoAssembly;
    }
    // An assembly-qualified class name must name the same assembly.
    std::string qualified = class_name;
    size_t comma = qualified.find(',');
    // For "C, X, Version=1" the text after the first comma is " X, Version=1", which simple_name
    // cuts down to "X".
    if (comma != std::string::npos && simple_name(qualified.c_str() + comma + 1) != kAssemblyName) {
        return kStatusNoAssembly;
    }
    std::string cls = simple_name(class_name);
    std::set<std::string> missing = missing_names();
    // A bare class name in the list hides the whole class, before the registry is even asked.
    if (missing.count(cls)) {
        return kStatusNoClass;
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto found_class = r.classes.find(cls);
    if (found_class == r.classes.end()) {
        return kStatusNoClass;
    }
    // A single method is hidden by listing "Class.Method". This follows the class lookup, so an
    // unregistered class is still reported as a missing class.
    if (missing.count(cls + "." + method)) {
        return kStatusNoMethod;
    }
    auto found_method = found_class->second.find(method);
    // An entry registered with a null function counts as a missing method, so success always comes
    // with a usable pointer.
    if (found_method == found_class->second.end() || !found_method->second) {
        return kStatusNoMethod;
    }
    *entry = reinterpret_cast<void*>(found_method->second);
    return 0;
}

}  // namespace
}  // namespace standin
}  // namespace zelmio

using namespace zelmio::standin;

extern "C" void zelmio_register_managed_class(const char* class_full_name,
                                              const ZelmioEntryDef* entries, size_t count) {
    if (!class_full_name) {
        return;
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // The lookup creates the class if it is new and otherwise extends it. A class registered with
    // no entries therefore exists, and asking it for a method gives the missing-method status.
    auto& methods = r.classes[class_full_name];
    for (size_t i = 0; i < count; ++i) {
        // Entries without a name are skipped and the rest of the table is still registered.
        if (entries[i].method) {
            methods[entries[i].method] = entries[i].fn;
        }
    }
}

STANDIN_EXPORT int32_t standin_clr_create_delegate(const char* assembly, const char* class_name,
                                                   const char* method, void** entry) {
    // Before initialisation every request fails alike, whatever its names, and the result is
    // cleared so no old pointer survives.
    if (!domain_initialized()) {
        if (entry) {
            *entry = nullptr;
        }
        return kStatusFail;
    }
    return resolve_entry(assembly, class_name, method, entry);
}

// The entry registered for (class, method), ignoring the domain and
// ZELMIO_STANDIN_MISSING; NULL when there is none.
STANDIN_EXPORT void* standin_registered_entry(const char* class_full_name, const char* method) {
    if (!class_full_name || !method) {
        return nullptr;
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // The name must match the registered one exactly; no assembly part or surrounding space is
    // removed here.
    auto found_class = r.classes.find(class_full_name);
    if (found_class == r.classes.end()) {
        return nullptr;
    }
    auto found_method = found_class->second.find(method);
    return found_method == found_class->second.end()
               ? nullptr
               : reinterpret_cast<void*>(found_method->second);
}
