// zelmio.tessaly._native: the drawing values PointF, Color and RectangleF,
// zelmio.tessaly.printing.PrinterSettings, and their capsules.
//
// Records exchanged through the capsules (all little-endian, native floats):
//   PointF      8 bytes: float x, float y
//   Color       8 bytes: uint32 argb, uint32 0
//   RectangleF 16 bytes: float x, y, width, height (callers reserve 32 and
//                        zero-fill; the rest stays zero)
#include "standin.h"

#include <cstring>

namespace {

// Defines Python value types on the limited C API and moves their contents in and out of
// fixed-size native records, or a bare handle, through function tables published as capsules. Two
// of the types share one float-array object and one set of slot functions, told apart at run time
// by a static descriptor that also holds the type pointer. Constructors parse and check their
// arguments before they allocate, and capsule functions check the object and the address before
// they copy. The type pointers are process-wide globals filled by module initialisation, which
// publishes the types before the capsules whose functions read them.
struct PointFRecord {
    float x;
    float y;
};
// The capsule functions copy sizeof(record) bytes to or from a raw address, so an extra field or
// padding would change how much of the caller's buffer is touched. The build stops instead.
static_assert(sizeof(PointFRecord) == 8, "PointF record layout");

// Only argb carries data: color_to_record writes zero into the second word and color_from_record
// does not look at it. The word must stay, because it brings the record to 8 bytes.
struct ColorRecord {
    uint32_t argb;
    uint32_t reserved;
};
static_assert(sizeof(ColorRecord) == 8, "Color record layout");

struct RectangleFRecord {
    float x;
    float y;
    float width;
    float height;
};
static_assert(sizeof(RectangleFRecord) == 16, "RectangleF record layout");

// Serves both directions, since the from_record functions pass their source address here too. On
// false the exception is already set, so the caller only returns its own failure value.
bool check_out(const void* out) {
    if (!out) {
        PyErr_SetString(PyExc_SystemError, "null record address");
        return false;
    }
    return true;
}

// ---- PointF and RectangleF: a fixed number of floats ---------------------
// The values are kept as C floats so that a value survives the trip through a
// record unchanged.

struct FloatsObject {
    // One layout serves both types. A PointF uses v[0] and v[1] and new_floats does not write the
    // other two, so code that loops over v must stop at the kind's count.
    PyObject_HEAD
    float v[4];
};

// Lets the shared slot functions learn how many floats an object has and what they are called. The
// type member starts as null and is filled through its address by publish_type during module
// initialisation.
struct FloatsKind {
    const char* name;
    int count;
    // The leading bar makes every argument optional, and the text after the colon is the function
    // name shown in argument errors.
    const char* format;
    // Room for four names and the null that ends the list for the argument parser. floats_repr
    // reads the same names, so their order must match the order of v.
    char* keywords[5];
    PyTypeObject* type;
};

FloatsKind g_pointf = {"PointF", 2, "|ff:PointF", {ZS_NAME("x"), ZS_NAME("y"), nullptr}, nullptr};
FloatsKind g_rectanglef = {
    "RectangleF", 4, "|ffff:RectangleF",
    {ZS_NAME("x"), ZS_NAME("y"), ZS_NAME("width"), ZS_NAME("height"), nullptr}, nullptr};

FloatsObject* as_floats(PyObject* self) { return reinterpret_cast<FloatsObject*>(self); }

// Compares the exact type and takes everything else for a rectangle. This holds because neither
// type spec permits subclassing; an instance of a PointF subclass would be read as four floats.
const FloatsKind& kind_of(PyObject* self) {
    return Py_TYPE(self) == g_pointf.type ? g_pointf : g_rectanglef;
}

// Values must hold at least count floats, and count may not exceed the four places in the object.
// The constructors and the from_record functions both end here.
PyObject* new_floats(PyTypeObject* type, const float* values, int count) {
    PyObject* self = zs::alloc_instance(type);
    if (!self) {
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        as_floats(self)->v[i] = values[i];
    }
    return self;
}

PyObject* floats_new(const FloatsKind& kind, PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    // The parser writes only to the targets of arguments that were given, so the others keep these
    // zeros: PointF(y=2) gets x 0.0 and y 2.0.
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Four addresses are passed for both kinds, but the format decides how many are used; with two
    // f units the last two are ignored. Each f narrows a Python double to single precision, so
    // PointF(0.1).x reads back as 0.10000000149011612.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, kind.format, const_cast<char**>(kind.keywords), &v[0],
                                     &v[1], &v[2], &v[3])) {
        return nullptr;
    }
    return new_floats(type, v, kind.count);
}

// A tp_new slot receives no descriptor, so each type needs its own entry point to bind the right
// kind.
PyObject* pointf_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return floats_new(g_pointf, type, args, kwargs);
}

PyObject* rectanglef_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return floats_new(g_rectanglef, type, args, kwargs);
}

void floats_dealloc(PyObject* self) { zs::free_instance(self, floats_dealloc); }

// The closure pointer is not an address: ZS_FLOAT_FIELD stores the index into v in it. Widening
// the float to a Python double is exact.
PyObject* floats_get(PyObject* self, void* index) {
    return PyFloat_FromDouble(as_floats(self)->v[reinterpret_cast<intptr_t>(index)]);
}

// Gives floats_hash a tuple with exactly the kind's used floats. The result is a new reference, or
// null with the exception set.
PyObject* floats_tuple(PyObject* self) {
    const FloatsKind& kind = kind_of(self);
    PyObject* tuple = PyTuple_New(kind.count);
    // Testing the tuple in the loop condition covers a failed PyTuple_New: the loop is skipped and
    // null is returned.
    for (int i = 0; tuple && i < kind.count; ++i) {
        PyObject* item = PyFloat_FromDouble(as_floats(self)->v[i]);
        if (!item) {
            // Releases the partly filled tuple and sets the variable to null, so the shared return
            // below reports the failure.
            Py_CLEAR(tuple);
            break;
        }
        // PyTuple_SetItem takes over the reference to item, so item must not be released here.
        PyTuple_SetItem(tuple, i, item);
    }
    return tuple;
}

// Builds text such as PointF(x=1.0, y=2.5) piece by piece, with the field names taken from the
// kind's keyword list so that the result reads like a constructor call.
PyObject* floats_repr(PyObject* self) {
    const FloatsKind& kind = kind_of(self);
    PyObject* text = PyUnicode_FromFormat("%s(", kind.name);
    for (int i = 0; text && i < kind.count; ++i) {
        PyObject* value = PyFloat_FromDouble(as_floats(self)->v[i]);
        // The separator goes before every field but the first. The stored float is shown as a
        // double, so rounding to single precision is visible in the text.
        PyObject* part = value ? PyUnicode_FromFormat("%s%s=%R", i ? ", " : "", kind.keywords[i], value) : nullptr;
        Py_XDECREF(value);
        PyObject* joined = part ? PyUnicode_Concat(text, part) : nullptr;
        Py_XDECREF(part);
        // The old text is released whether or not the join worked. After a failure text becomes
        // null, which ends the loop and leaves the exception for the caller.
        Py_DECREF(text);
        text = joined;
    }
    if (!text) {
        return nullptr;
    }
    PyObject* close = PyUnicode_FromString(")");
    PyObject* result = close ? PyUnicode_Concat(text, close) : nullptr;
    Py_XDECREF(close);
    Py_DECREF(text);
    return result;
}

PyObject* floats_richcompare(PyObject* a, PyObject* b, int op) {
    // Other types and the ordering operators get NotImplemented, not False, so Python can try the
    // other operand and then apply its own default.
    if (Py_TYPE(a) != Py_TYPE(b) || (op != Py_EQ && op != Py_NE)) {
        Py_RETURN_NOTIMPLEMENTED;
    }
    bool equal = true;
    for (int i = 0; i < kind_of(a).count; ++i) {
        // This is C float equality, so 0.0 equals -0.0, and an object that contains a NaN is not
        // equal even to itself.
        equal = equal && as_floats(a)->v[i] == as_floats(b)->v[i];
    }
    // Comparing with the operator serves both cases: for equal operands, == gives true == true,
    // hence True, and != gives true == false, hence False.
    return PyBool_FromLong(equal == (op == Py_EQ));
}

Py_hash_t floats_hash(PyObject* self) {
    PyObject* tuple = floats_tuple(self);
    if (!tuple) {
        // For a tp_hash slot, -1 means that an exception is set. PyObject_Hash keeps to the same
        // rule, so its result can be passed on unchanged.
        return -1;
    }
    const Py_hash_t hash = PyObject_Hash(tuple);
    Py_DECREF(tuple);
    return hash;
}

// The null setter makes the attribute read-only, which the hash depends on: a value that changed
// while it was a dictionary key could no longer be found.
#define ZS_FLOAT_FIELD(name, index) \
    {ZS_NAME(name), floats_get, nullptr, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(index))}

// The indexes must follow the keyword order in g_pointf, because the constructor and floats_repr
// pair v[i] with keywords[i].
PyGetSetDef pointf_getset[] = {
    ZS_FLOAT_FIELD("x", 0),
    ZS_FLOAT_FIELD("y", 1),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyGetSetDef rectanglef_getset[] = {
    ZS_FLOAT_FIELD("x", 0),
    ZS_FLOAT_FIELD("y", 1),
    ZS_FLOAT_FIELD("width", 2),
    ZS_FLOAT_FIELD("height", 3),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Comparison and hash belong together: a type that defines Py_tp_richcompare without Py_tp_hash
// becomes unhashable. The zero entry ends the list.
PyType_Slot pointf_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(pointf_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(floats_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(floats_repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(floats_richcompare)},
    {Py_tp_hash, reinterpret_cast<void*>(floats_hash)},
    {Py_tp_getset, pointf_getset},
    {Py_tp_doc, const_cast<char*>("PointF(x=0.0, y=0.0): a point of single-precision coordinates.")},
    {0, nullptr},
};

PyType_Slot rectanglef_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(rectanglef_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(floats_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(floats_repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(floats_richcompare)},
    {Py_tp_hash, reinterpret_cast<void*>(floats_hash)},
    {Py_tp_getset, rectanglef_getset},
    {Py_tp_doc, const_cast<char*>("RectangleF(x=0.0, y=0.0, width=0.0, height=0.0): a rectangle of "
                                  "single-precision coordinates.")},
    {0, nullptr},
};

// Py_TPFLAGS_BASETYPE is left out on purpose of kind_of, which cannot recognise subclasses. In the
// dotted name, the part after the last dot becomes the type's name and the rest its __module__.
PyType_Spec pointf_type_def = {"zelmio.tessaly.PointF", static_cast<int>(sizeof(FloatsObject)), 0,
                           Py_TPFLAGS_DEFAULT, pointf_slots};
PyType_Spec rectanglef_type_def = {"zelmio.tessaly.RectangleF", static_cast<int>(sizeof(FloatsObject)), 0,
                               Py_TPFLAGS_DEFAULT, rectanglef_slots};

// ---- Color -----------------------------------------------------------------

struct ColorObject {
    PyObject_HEAD
    uint32_t argb;
};

// Null until module initialisation publishes the type; the capsule functions read it for type
// checks and for creating instances.
PyTypeObject* g_color_type = nullptr;

ColorObject* as_color(PyObject* self) { return reinterpret_cast<ColorObject*>(self); }

PyObject* new_color(PyTypeObject* type, uint32_t argb) {
    PyObject* self = zs::alloc_instance(type);
    if (self) {
        as_color(self)->argb = argb;
    }
    return self;
}

// Accepts the unsigned value and its signed 32-bit reading (what a managed
// ToArgb gives).
int argb_from_object(PyObject* value, uint32_t* out) {
    // Python's bool is a subclass of int and so passes, while floats and strings are refused
    // without any conversion.
    if (!PyLong_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "argb must be an int");
        return -1;
    }
    int overflow = 0;
    // A value beyond long long also returns -1, but sets overflow and no exception. Therefore -1
    // counts as an error only when an exception is pending, and overflow is tested separately.
    const long long argb = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (argb == -1 && PyErr_Occurred()) {
        return -1;
    }
    // The range joins the signed and unsigned 32-bit ranges. The cast that follows wraps modulo
    // 2^32, so -16777216 and 4278190080 both store 0xFF000000.
    if (overflow || argb < -2147483648LL || argb > 0xFFFFFFFFLL) {
        PyErr_SetString(PyExc_OverflowError, "argb must fit in 32 bits");
        return -1;
    }
    *out = static_cast<uint32_t>(argb);
    return 0;
}

PyObject* color_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static char* keywords[] = {ZS_NAME("argb"), nullptr};
    PyObject* value = nullptr;
    uint32_t argb = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:Color", keywords, &value)) {
        return nullptr;
    }
    // The value is a borrowed reference, so it is not released. Without an argument argb stays 0.
    if (value && argb_from_object(value, &argb) < 0) {
        return nullptr;
    }
    return new_color(type, argb);
}

// from_argb(argb), from_argb(red, green, blue) or from_argb(alpha, red, green, blue).
PyObject* color_from_argb(PyObject* cls, PyObject* args) {
    const Py_ssize_t count = PyTuple_Size(args);
    uint32_t argb = 0;
    if (count == 1) {
        if (argb_from_object(PyTuple_GetItem(args, 0), &argb) < 0) {
            return nullptr;
        }
    } else if (count == 3 || count == 4) {
        // The order is alpha, red, green, blue. With three arguments parsing starts at part[1] and
        // alpha keeps its 255, which makes the color opaque.
        int part[4] = {255, 0, 0, 0};
        int* first = count == 4 ? &part[0] : &part[1];
        // With three arguments first + 3 points one past the array, but the format has only three
        // units, so the parser does not write there.
        if (!PyArg_ParseTuple(args, count == 4 ? "iiii:from_argb" : "iii:from_argb", first, first + 1, first + 2,
                              first + 3)) {
            return nullptr;
        }
        for (int i = 0; i < 4; ++i) {
            if (part[i] < 0 || part[i] > 255) {
                PyErr_SetString(PyExc_ValueError, "color components must lie in 0..255");
                return nullptr;
            }
            // Each step moves the earlier components up by one byte. For from_argb(255, 128, 0)
            // argb grows from 0xFF to 0xFFFF, 0xFFFF80 and finally 0xFFFF8000.
            argb = (argb << 8) | static_cast<uint32_t>(part[i]);
        }
    } else {
        PyErr_SetString(PyExc_TypeError, "from_argb() takes 1, 3 or 4 arguments");
        return nullptr;
    }
    return new_color(reinterpret_cast<PyTypeObject*>(cls), argb);
}

void color_dealloc(PyObject* self) { zs::free_instance(self, color_dealloc); }

// The closure holds a shift count, or -1 for the whole value. For argb 0xFF8040C0 a shift of 16
// gives 0xFF80, and the mask leaves 0x80, that is 128 for r.
PyObject* color_get(PyObject* self, void* shift) {
    const uint32_t argb = as_color(self)->argb;
    const intptr_t bits = reinterpret_cast<intptr_t>(shift);
    return PyLong_FromUnsignedLong(bits < 0 ? argb : (argb >> bits) & 0xFFu);
}

PyObject* color_repr(PyObject* self) {
    char text[32];
    // Padding to eight digits keeps leading zeros visible. The longest result has 22 characters,
    // well within the buffer.
    PyOS_snprintf(text, sizeof text, "Color(argb=0x%08X)", static_cast<unsigned>(as_color(self)->argb));
    return PyUnicode_FromString(text);
}

PyObject* color_richcompare(PyObject* a, PyObject* b, int op) {
    if (Py_TYPE(a) != Py_TYPE(b) || (op != Py_EQ && op != Py_NE)) {
        Py_RETURN_NOTIMPLEMENTED;
    }
    return PyBool_FromLong((as_color(a)->argb == as_color(b)->argb) == (op == Py_EQ));
}

Py_hash_t color_hash(PyObject* self) {
    const Py_hash_t hash = static_cast<Py_hash_t>(as_color(self)->argb);
    // A hash of -1 would signal an exception, so it is replaced. It can arise only where Py_hash_t
    // has 32 bits and argb is 0xFFFFFFFF.
    return hash == -1 ? -2 : hash;
}

#define ZS_COLOR_FIELD(name, shift) \
    {ZS_NAME(name), color_get, nullptr, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(shift))}

PyGetSetDef color_getset[] = {
    ZS_COLOR_FIELD("argb", -1),
    ZS_COLOR_FIELD("a", 24),
    ZS_COLOR_FIELD("r", 16),
    ZS_COLOR_FIELD("g", 8),
    ZS_COLOR_FIELD("b", 0),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// METH_CLASS passes the type as the first argument, which color_from_argb uses as the type of the
// new instance.
PyMethodDef color_methods[] = {
    {"from_argb", color_from_argb, METH_VARARGS | METH_CLASS,
     "from_argb(argb) or from_argb([alpha,] red, green, blue) -> Color"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot color_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(color_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(color_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(color_repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(color_richcompare)},
    {Py_tp_hash, reinterpret_cast<void*>(color_hash)},
    {Py_tp_getset, color_getset},
    {Py_tp_methods, color_methods},
    {Py_tp_doc, const_cast<char*>("Color(argb=0): a 32-bit ARGB color.")},
    {0, nullptr},
};

PyType_Spec color_type_def = {"zelmio.tessaly.Color", static_cast<int>(sizeof(ColorObject)), 0, Py_TPFLAGS_DEFAULT,
                          color_slots};

// ---- PrinterSettings ---------------------------------------------------------

struct PrinterSettingsObject {
    // The handle is stored as a plain number. Creating or comparing these objects does not
    // acquire, release or check what it refers to.
    PyObject_HEAD
    uint64_t handle;
};

PyTypeObject* g_printer_settings_type = nullptr;

PrinterSettingsObject* as_printer_settings(PyObject* self) {
    return reinterpret_cast<PrinterSettingsObject*>(self);
}

PyObject* printer_settings_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static char* keywords[] = {ZS_NAME("handle"), nullptr};
    PyObject* value = nullptr;
    uint64_t handle = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:PrinterSettings", keywords, &value)) {
        return nullptr;
    }
    // The handle is converted before anything is allocated, so a bad argument leaves no half-made
    // object to release.
    if (value && zs::handle_from_object(value, &handle) < 0) {
        return nullptr;
    }
    PyObject* self = zs::alloc_instance(type);
    if (self) {
        as_printer_settings(self)->handle = handle;
    }
    return self;
}

void printer_settings_dealloc(PyObject* self) { zs::free_instance(self, printer_settings_dealloc); }

// The closure is unused, which lets printer_settings_repr call this getter directly with null.
PyObject* printer_settings_handle(PyObject* self, void*) {
    return PyLong_FromUnsignedLongLong(as_printer_settings(self)->handle);
}

PyObject* printer_settings_repr(PyObject* self) {
    PyObject* handle = printer_settings_handle(self, nullptr);
    if (!handle) {
        return nullptr;
    }
    PyObject* text = PyUnicode_FromFormat("<zelmio.tessaly.printing.PrinterSettings handle=%S>", handle);
    Py_DECREF(handle);
    return text;
}

PyObject* printer_settings_richcompare(PyObject* a, PyObject* b, int op) {
    if (Py_TYPE(a) != Py_TYPE(b) || (op != Py_EQ && op != Py_NE)) {
        Py_RETURN_NOTIMPLEMENTED;
    }
    return PyBool_FromLong((as_printer_settings(a)->handle == as_printer_settings(b)->handle) == (op == Py_EQ));
}

Py_hash_t printer_settings_hash(PyObject* self) {
    const uint64_t handle = as_printer_settings(self)->handle;
    // Folding the upper half into the lower lets all 64 bits count even where Py_hash_t is
    // narrower. Handle 0x100000002 becomes 0x100000003.
    const Py_hash_t hash = static_cast<Py_hash_t>(handle ^ (handle >> 32));
    return hash == -1 ? -2 : hash;
}

PyGetSetDef printer_settings_getset[] = {
    {ZS_NAME("handle"), printer_settings_handle, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot printer_settings_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(printer_settings_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(printer_settings_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(printer_settings_repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(printer_settings_richcompare)},
    {Py_tp_hash, reinterpret_cast<void*>(printer_settings_hash)},
    {Py_tp_getset, printer_settings_getset},
    {Py_tp_doc, const_cast<char*>("PrinterSettings(handle=0): printer settings held by the runtime.")},
    {0, nullptr},
};

// The dotted prefix makes the type report the printing package as its __module__, although this
// native module is the one that adds it.
PyType_Spec printer_settings_type_def = {"zelmio.tessaly.printing.PrinterSettings",
                                     static_cast<int>(sizeof(PrinterSettingsObject)), 0, Py_TPFLAGS_DEFAULT,
                                     printer_settings_slots};

// ---- capsule entries -----------------------------------------------------------

int pointf_to_record(PyObject* obj, void* out) {
    // The result follows the O& converter convention: 1 for success, 0 with an exception set.
    // Nothing is written to out before both checks have passed.
    if (!obj || !PyObject_TypeCheck(obj, g_pointf.type)) {
        zs::set_cannot_build("PointF", obj);
        return 0;
    }
    if (!check_out(out)) {
        return 0;
    }
    const PointFRecord record = {as_floats(obj)->v[0], as_floats(obj)->v[1]};
    // Copying bytes avoids any demand on the alignment or declared type of the caller's address.
    std::memcpy(out, &record, sizeof record);
    return 1;
}

// The reverse of pointf_to_record. It returns a new reference that the caller owns, or null with
// an exception set.
PyObject* pointf_from_record(const void* in) {
    if (!check_out(in)) {
        return nullptr;
    }
    PointFRecord record;
    std::memcpy(&record, in, sizeof record);
    const float values[2] = {record.x, record.y};
    return new_floats(g_pointf.type, values, 2);
}

int color_to_record(PyObject* obj, void* out) {
    if (!obj || !PyObject_TypeCheck(obj, g_color_type)) {
        zs::set_cannot_build("Color", obj);
        return 0;
    }
    if (!check_out(out)) {
        return 0;
    }
    // All 8 bytes are written, the second word as zero, so the caller's buffer keeps no earlier
    // contents in the record.
    const ColorRecord record = {as_color(obj)->argb, 0};
    std::memcpy(out, &record, sizeof record);
    return 1;
}

PyObject* color_from_record(const void* in) {
    if (!check_out(in)) {
        return nullptr;
    }
    ColorRecord record;
    std::memcpy(&record, in, sizeof record);
    return new_color(g_color_type, record.argb);
}

int rectanglef_to_record(PyObject* obj, void* out) {
    if (!obj || !PyObject_TypeCheck(obj, g_rectanglef.type)) {
        zs::set_cannot_build("RectangleF", obj);
        return 0;
    }
    if (!check_out(out)) {
        return 0;
    }
    const float* v = as_floats(obj)->v;
    const RectangleFRecord record = {v[0], v[1], v[2], v[3]};
    // Exactly 16 bytes are written, in the field order of the record and of v.
    std::memcpy(out, &record, sizeof record);
    return 1;
}

PyObject* rectanglef_from_record(const void* in) {
    if (!check_out(in)) {
        return nullptr;
    }
    RectangleFRecord record;
    std::memcpy(&record, in, sizeof record);
    const float values[4] = {record.x, record.y, record.width, record.height};
    return new_floats(g_rectanglef.type, values, 4);
}

// "O&" converter.
int printer_settings_handle_of(PyObject* obj, uint64_t* handle_out) {
    // On failure handle_out keeps its earlier value, so a caller must look at the result before
    // using it.
    if (!obj || !PyObject_TypeCheck(obj, g_printer_settings_type)) {
        zs::set_cannot_build("PrinterSettings", obj);
        return 0;
    }
    if (!check_out(handle_out)) {
        return 0;
    }
    *handle_out = as_printer_settings(obj)->handle;
    return 1;
}

// Callers find the functions by position, so the order is part of the interface: index 0 writes a
// record, index 1 creates an object from one. Both record layouts and signatures must change
// together with the callers.
void* pointf_api[] = {
    reinterpret_cast<void*>(&pointf_to_record),
    reinterpret_cast<void*>(&pointf_from_record),
};

void* color_api[] = {
    reinterpret_cast<void*>(&color_to_record),
    reinterpret_cast<void*>(&color_from_record),
};

void* rectanglef_api[] = {
    reinterpret_cast<void*>(&rectanglef_to_record),
    reinterpret_cast<void*>(&rectanglef_from_record),
};

void* printer_settings_api[] = {
    reinterpret_cast<void*>(&printer_settings_handle_of),
};

// The -1 declares that the module keeps its state in globals, here the type pointers, and not in
// per-module storage.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "zelmio.tessaly._native",
    "Native part of the zelmio.tessaly stand-in (and of zelmio.tessaly.printing).", -1, nullptr,
};

}  // namespace

ZS_MODULE_INIT PyInit__native(void) {
    PyObject* module = PyModule_Create(&module_def);
    if (!module) {
        return nullptr;
    }
    // The chain stops at the first step that fails and leaves that step's exception set. Types are
    // published before the capsules because the capsule functions depend on the type globals.
    if (zs::add_version_support(module, "zelmio.tessaly._ModuleVersionType") < 0 ||
        zs::publish_type(module, &g_pointf.type, &pointf_type_def) < 0 ||
        zs::publish_type(module, &g_color_type, &color_type_def) < 0 ||
        zs::publish_type(module, &g_rectanglef.type, &rectanglef_type_def) < 0 ||
        zs::publish_type(module, &g_printer_settings_type, &printer_settings_type_def) < 0 ||
        zs::add_capsule(module, "zelmio.tessaly._C_APITV1_PointF", pointf_api) < 0 ||
        zs::add_capsule(module, "zelmio.tessaly._C_APITV1_Color", color_api) < 0 ||
        zs::add_capsule(module, "zelmio.tessaly._C_APITV1_RectangleF", rectanglef_api) < 0 ||
        zs::add_capsule(module, "zelmio.tessaly.printing._C_APIT_PrinterSettings", printer_settings_api) < 0) {
        // Dropping the module undoes the additions to it, but types already published stay in
        // their globals and are reused by a later import.
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
