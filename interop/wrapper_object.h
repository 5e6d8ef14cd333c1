// The instance layout shared by every type whose objects own a managed handle.
#pragma once

#include <cstdint>

#include "python.h"

namespace zelmio {

struct WrapperObject {
    PyObject_HEAD
    uint64_t handle;  // 0: none
};

inline uint64_t handle_of(PyObject* object) {
    return reinterpret_cast<WrapperObject*>(object)->handle;
}

}  // namespace zelmio
