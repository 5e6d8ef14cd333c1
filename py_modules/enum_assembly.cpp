/*
 * Walks a null-terminated list of enum records, creates a Python class for each and adds it to the
 * module. It stops at the first failure with the error reported; classes added before that stay on
 * the module.
 */
#include "bindings/enums/enum_binding.h"
#include "module_builders.h"
#include "module_building.h"
#include "py_modules/init_errors.h"

namespace zelmio {

int add_enum_classes(PyObject* module, const EnumRecord* const* records) {
    const char* module_name = module_name_of(module);
    for (; *records; ++records) {
        const EnumRecord& record = **records;
        std::string full_name = std::string(record.package) + "." + record.name;
        PyObject* cls = create_enum_class(enum_runtime(record));
        if (!cls) {
            report_type_init_error(ENUM_CREATE_FAILED, full_name.c_str());
            return -1;
        }
        // The module takes over cls only when the add succeeds, so the failure branch still owns
        // it and must release it.
        if (PyModule_AddObject(module, record.name, cls) < 0) {
            report_type_init_error2(ADD_OBJECT_FAILED, module_name, full_name.c_str());
            Py_DECREF(cls);
            return -1;
        }
    }
    return 0;
}

}  // namespace zelmio
