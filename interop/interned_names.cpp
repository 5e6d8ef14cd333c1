#include "interned_names.h"

namespace zelmio {

InternedNames names;

namespace {
int intern(PyObject*& slot, const char* text) {
    // A re-import after a failed one interns again; the earlier strings stay alive.
    slot = PyUnicode_InternFromString(text);
    return slot ? 0 : -1;
}
}  // namespace

int intern_names() {
#define ZELMIO_INTERN_NAME(name) \
    if (intern(names.name, #name) < 0) return -1;
    ZELMIO_INTERNED_NAMES(ZELMIO_INTERN_NAME)
#undef ZELMIO_INTERN_NAME
    if (intern(names.empty, "") < 0 || intern(names.unknown, "<unknown>") < 0) return -1;
    return 0;
}

}  // namespace zelmio
