/*
 * Defines the nine public submodules from one template, instantiated with each full module name.
 * Every instantiation has its own static definition and build function, and the table at the end
 * hands these to the root builder, which runs them in order.
 */
#include "module_building.h"
#include "module_builders.h"

namespace zelmio {

namespace {

// One definition per submodule (no docstring, no state, no functions); every
// submodule is built the same way from its record.
template <const char* Name>
struct Submodule {
    static PyModuleDef definition;
    static PyObject* build() {
        PyObject* module = create_module_from(&definition);
        if (!module) return nullptr;
        // sizeof counts the terminating null, so it also skips the dot: 15 characters off
        // "zelmio.diagram.vba" leave "vba", the key of the record.
        if (build_module_contents(module, module_record(Name + sizeof "zelmio.diagram")) < 0 ||
            set_package_attrs(module, false) < 0)
            Py_CLEAR(module);
        return module;
    }
};
template <const char* Name>
PyModuleDef Submodule<Name>::definition = {
    PyModuleDef_HEAD_INIT, Name, nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};

// Template arguments cannot be string literals, so each name needs a named constant array; vba
// gives vba_name holding "zelmio.diagram.vba".
#define ZELMIO_SUBMODULE(name) constexpr char name##_name[] = "zelmio.diagram." #name;
ZELMIO_SUBMODULE(activexcontrols)
ZELMIO_SUBMODULE(autolayout)
ZELMIO_SUBMODULE(digitalsignatures)
ZELMIO_SUBMODULE(lowcode)
ZELMIO_SUBMODULE(manipulation)
ZELMIO_SUBMODULE(printing)
ZELMIO_SUBMODULE(properties)
ZELMIO_SUBMODULE(saving)
ZELMIO_SUBMODULE(vba)
#undef ZELMIO_SUBMODULE

}  // namespace

// The short name becomes the attribute on the root and must match the last part of the full name.
const SubmoduleBuilder submodule_builders[9] = {
    {"activexcontrols", Submodule<activexcontrols_name>::build},
    {"autolayout", Submodule<autolayout_name>::build},
    {"digitalsignatures", Submodule<digitalsignatures_name>::build},
    {"lowcode", Submodule<lowcode_name>::build},
    {"manipulation", Submodule<manipulation_name>::build},
    {"printing", Submodule<printing_name>::build},
    {"properties", Submodule<properties_name>::build},
    {"saving", Submodule<saving_name>::build},
    {"vba", Submodule<vba_name>::build},
};

}  // namespace zelmio
