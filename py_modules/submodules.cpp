#include "module_building.h"
#include "module_builders.h"

namespace zelmio {
namespace {

// One definition per submodule: no docstring, no state, no functions.
template <const char* Name>
struct Submodule {
    static PyModuleDef definition;
    static PyObject* build() {
        PyObject* module = create_module_from(&definition);
        if (!module) return nullptr;
        if (set_package_attrs(module, false) < 0) {
            Py_DECREF(module);
            return nullptr;
        }
        return module;
    }
};
template <const char* Name>
PyModuleDef Submodule<Name>::definition = {PyModuleDef_HEAD_INIT, Name, nullptr, -1, nullptr,
                                           nullptr, nullptr, nullptr, nullptr};

constexpr char activexcontrols[] = "zelmio.diagram.activexcontrols";
constexpr char autolayout[] = "zelmio.diagram.autolayout";
constexpr char digitalsignatures[] = "zelmio.diagram.digitalsignatures";
constexpr char lowcode[] = "zelmio.diagram.lowcode";
constexpr char manipulation[] = "zelmio.diagram.manipulation";
constexpr char printing[] = "zelmio.diagram.printing";
constexpr char properties[] = "zelmio.diagram.properties";
constexpr char saving[] = "zelmio.diagram.saving";
constexpr char vba[] = "zelmio.diagram.vba";

}  // namespace

const SubmoduleBuilder submodule_builders[9] = {
    {"activexcontrols", Submodule<activexcontrols>::build},
    {"autolayout", Submodule<autolayout>::build},
    {"digitalsignatures", Submodule<digitalsignatures>::build},
    {"lowcode", Submodule<lowcode>::build},
    {"manipulation", Submodule<manipulation>::build},
    {"printing", Submodule<printing>::build},
    {"properties", Submodule<properties>::build},
    {"saving", Submodule<saving>::build},
    {"vba", Submodule<vba>::build},
};

}  // namespace zelmio
