// The module's only export: the start-up sequence of zelmio.diagram.
#include "../bindings/generic/generic_callbacks.h"
#include "../interop/interned_names.h"
#include "../interop/interop_bridge.h"
#include "../interop/sibling_services.h"
#include "init_errors.h"
#include "module_builders.h"
#include "module_version.h"

namespace zelmio {
namespace {

const char module_name[] = "zelmio.diagram";

// The null result lets start_up report, drop a partly built root and leave in one statement; root
// stays null for steps that fail before it exists.
PyObject* fail(int code, PyObject* root = nullptr) {
    report_module_load_error(module_name, code);
    Py_XDECREF(root);
    return nullptr;
}

int add_version(PyObject* root, const char* attribute, int32_t major, int32_t minor,
                const char* view) {
    PyObject* version = make_module_version(major, minor, 0, 0, view);
    // A null version and a failed add share the exit below, since a failed add leaves the
    // reference here.
    if (version && PyModule_AddObject(root, attribute, version) == 0) return 0;
    Py_XDECREF(version);
    return -1;
}

// The root comes with its submodules already attached; _tolmar and the version values are then
// added to it. Once root exists, each failure passes it to fail, which releases the tree built so
// far.
PyObject* start_up() {
    if (intern_names() < 0) return nullptr;
    if (import_sibling_capsules() < 0) return fail(SIBLING_IMPORT_FAILED);
    if (import_morvik_capsule() < 0) return fail(MORVIK_IMPORT_FAILED);
    if (bind_interop_assembly("TlmInterop.Zelmio.Diagram", u"zelmio",
                              get_generic_callbacks()) < 0)
        return fail(HOST_BRIDGE_FAILED);
    PyObject* root = create_root_module();
    if (!root) return fail(ROOT_MODULE_FAILED);
    if (!create_tolmar_module(root)) return fail(TOLMAR_MODULE_FAILED, root);
    // Must come before add_version, which creates instances of this type.
    if (add_type_to_module(root, &ModuleVersionType, "_ModuleVersionType") < 0)
        return fail(VERSION_TYPE_FAILED, root);
    // Comparison and hash use the numbers, str() and repr() use the text, so change both together.
    if (add_version(root, "VERSION", 26, 8, "26.8.0.0") < 0) return fail(VERSION_ATTR_FAILED, root);
    if (add_version(root, "_BACKWARD_COMPATIBILITY_THRESHOLD", 22, 6, "22.6.0.0") < 0)
        return fail(THRESHOLD_ATTR_FAILED, root);
    return root;
}

}  // namespace
}  // namespace zelmio

ZELMIO_MODULE_INIT(diagram) {
    try {
        return zelmio::start_up();
    } catch (const std::exception& failure) {
        // Nothing below should throw past its own step; keep the interpreter alive if it does.
        PyErr_SetString(PyExc_ImportError, failure.what());
        return nullptr;
    }
}
