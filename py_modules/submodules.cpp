#include "../bindings/classes/template/class_binding.h"
#include "../bindings/enums/enum_binding.h"
#include "module_building.h"
#include "module_builders.h"

namespace zelmio {

// The generated lists of each submodule, null-terminated.
#define ZELMIO_SUBMODULE_LISTS(name)                  \
    extern PyTypeObject* const name##_ready_first[];  \
    extern ClassBinding* const name##_class_bindings[]; \
    extern EnumBinding* const name##_enum_bindings[];
ZELMIO_SUBMODULE_LISTS(activexcontrols)
ZELMIO_SUBMODULE_LISTS(autolayout)
ZELMIO_SUBMODULE_LISTS(digitalsignatures)
ZELMIO_SUBMODULE_LISTS(lowcode)
ZELMIO_SUBMODULE_LISTS(manipulation)
ZELMIO_SUBMODULE_LISTS(printing)
ZELMIO_SUBMODULE_LISTS(properties)
ZELMIO_SUBMODULE_LISTS(saving)
ZELMIO_SUBMODULE_LISTS(vba)
#undef ZELMIO_SUBMODULE_LISTS

namespace {

struct SubmoduleLayout {
    PyTypeObject* const* ready_first;
    ClassBinding* const* classes;
    EnumBinding* const* enums;
};

// One definition per submodule (no docstring, no state, no functions); every
// submodule is built the same way from its generated lists.
template <const char* Name, const SubmoduleLayout& Layout>
struct Submodule {
    static PyModuleDef definition;
    static PyObject* build() {
        PyObject* module = create_module_from(&definition);
        if (!module) return nullptr;
        if (ready_types(Layout.ready_first) < 0 || ready_classes(Layout.classes) < 0 ||
            add_enum_classes(module, Layout.enums) < 0 || add_classes(module, Layout.classes) < 0 ||
            set_package_attrs(module, false) < 0)
            Py_CLEAR(module);
        return module;
    }
};
template <const char* Name, const SubmoduleLayout& Layout>
PyModuleDef Submodule<Name, Layout>::definition = {
    PyModuleDef_HEAD_INIT, Name, nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};

#define ZELMIO_SUBMODULE(name)                                                     \
    constexpr char name##_name[] = "zelmio.diagram." #name;                        \
    const SubmoduleLayout name##_layout = {name##_ready_first, name##_class_bindings, \
                                           name##_enum_bindings};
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

const SubmoduleBuilder submodule_builders[9] = {
    {"activexcontrols", Submodule<activexcontrols_name, activexcontrols_layout>::build},
    {"autolayout", Submodule<autolayout_name, autolayout_layout>::build},
    {"digitalsignatures", Submodule<digitalsignatures_name, digitalsignatures_layout>::build},
    {"lowcode", Submodule<lowcode_name, lowcode_layout>::build},
    {"manipulation", Submodule<manipulation_name, manipulation_layout>::build},
    {"printing", Submodule<printing_name, printing_layout>::build},
    {"properties", Submodule<properties_name, properties_layout>::build},
    {"saving", Submodule<saving_name, saving_layout>::build},
    {"vba", Submodule<vba_name, vba_layout>::build},
};

}  // namespace zelmio
