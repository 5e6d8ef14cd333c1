// The bindings as records, free of Python: names, flags, overloads with their
// parameter kinds, entry indices and readiness references. The generator
// writes them from the binding data; one runtime per interpreter builds the
// Python types and tables from them and serves every class, enum, method,
// property and static member with the same code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shapes.h"

namespace zelmio {

// The interface wrapper types of the runtime that the records name.
enum class InterfaceId : uint8_t {
    IDisposable, Iter, Iterable, ICol, IList, ColBase, ArrList, Count,
    None = 0xFF
};

struct ClassRecord;
struct EnumRecord;
struct ElementRecord;
struct ListAdapterRecord;

// What a parameter, property or result refers to besides its kind.
enum RefFlags : uint8_t {
    REF_UNAVAILABLE = 1,  // no converter yet: target is the type's name, every value is refused
};

struct TypeRef {
    Kind kind;
    uint8_t flags;
    // EnumRecord (Enum), ClassRecord (Class, Interface), ElementRecord (Array),
    // const char name (REF_UNAVAILABLE).
    const void* target;

    const EnumRecord* enum_record() const { return static_cast<const EnumRecord*>(target); }
    const ClassRecord* class_record() const { return static_cast<const ClassRecord*>(target); }
    const ElementRecord* element_record() const { return static_cast<const ElementRecord*>(target); }
    const char* unavailable_name() const { return static_cast<const char*>(target); }
};

struct ParamRecord {
    const char* keyword;
    uint8_t keyword_length;
    TypeRef type;
};

struct OverloadRecord {
    const ParamRecord* params;
    CallShape call;
    uint16_t entry;
    uint8_t param_count;
};

enum MethodFlags : uint8_t {
    METHOD_STATIC = 1,
    METHOD_NO_ARGS = 2,  // one overload without parameters
};

struct MethodRecord {
    const char* name;  // the Python name
    const ClassRecord* owner;
    const OverloadRecord* overloads;
    TypeRef result;
    uint8_t overload_count;
    uint8_t flags;
};

enum PropertyFlags : uint8_t {
    PROPERTY_STATIC = 1,  // a static field: no handle, the readiness check first
};

// An instance property or a static field of its owner class.
struct PropertyRecord {
    const char* name;
    const ClassRecord* owner;
    TypeRef type;  // the setter's converter and the getter's result
    CallShape get_call;
    CallShape set_call;   // null when read-only
    const char* setter_name;  // a writable static field's set_<name> method, else null
    uint16_t getter;
    int16_t setter;  // -1: read-only
    uint8_t flags;
};

// The tables of a collection class's typed list adapter, as readiness queries.
enum class AdapterTable : uint8_t { None, List, Collection, Enumerable };

// One readiness query after the class's own table: a wrapped base class, an
// interface wrapper type of the runtime, or a table of the class's list adapter.
struct ReadyRef {
    const ClassRecord* base;  // null: the interface or the adapter table
    InterfaceId interface_id;
    AdapterTable adapter_table;
};

enum ClassFlags : uint8_t {
    CLASS_INTERFACE = 1,   // convert/wrap through ObjectRef/TypedHandle; no reinterpret entry
    CLASS_DISPOSABLE = 2,  // __enter__/__exit__ head the method table
    CLASS_CONSTRUCTIBLE = 4,  // has public constructors (else "type has no available constructor")
    CLASS_ITERABLE = 8,    // tp_iter is the enumerable wrapper's
    CLASS_ITEM_SLOT = 16,  // an own sq_item through btp_SqGetItem, elements of `item`
};

struct ClassRecord {
    const char* name;              // the class's name in its module
    const char* tp_name;
    const char16_t* managed_name;  // its TypeRegistry name
    const char* interop_class;
    const char* const* entry_names;  // bind order
    const ClassRecord* base;         // the wrapped base class, or null
    const ReadyRef* ready;
    const InterfaceId* interfaces;   // the interface set (both markers)
    const OverloadRecord* constructors;
    const MethodRecord* methods;
    const PropertyRecord* properties;
    const PropertyRecord* static_fields;
    uint16_t index;                  // in class_records
    uint16_t entry_count;
    uint16_t casting_entries;        // index of btp_TypeOf
    uint16_t method_count;
    uint16_t property_count;
    uint16_t static_field_count;
    uint8_t ready_count;
    uint8_t interface_count;
    uint8_t constructor_count;
    uint8_t flags;
    InterfaceId base_wrapper;        // tp_base when there is no wrapped base, or None
    const ClassRecord* item;         // CLASS_ITEM_SLOT: the element class, else null
    const ListAdapterRecord* list_adapter;  // a root collection's typed list adapter, or null
};

struct EnumMemberRecord {
    const char* name;
    int32_t value;
};

enum EnumFlags : uint8_t {
    ENUM_FLAG = 1,    // an IntFlag, else an IntEnum
    ENUM_TO_INT = 2,
};

struct EnumRecord {
    const char* name;     // the class name, also its name in the module
    const char* package;  // "zelmio.diagram" or "zelmio.diagram.<submodule>"
    const char* interop_class;
    const EnumMemberRecord* members;  // declaration order
    int32_t member_count;
    uint16_t index;       // in enum_records
    uint8_t flags;
};

// How one element crosses the boundary.
enum class ElementKind : uint8_t { Class, Double, PointF, String, Int64 };

enum ElementFlags : uint8_t {
    ELEMENT_ARRAY_ARGUMENT = 1,  // E[] parameters take the array-argument converter
};

// An element type of the typed arrays, iterators, array arguments and fetchers.
struct ElementRecord {
    const char* name;
    const ClassRecord* element_class;  // class elements, else null
    const char* array_class;           // Zelmio.Tolmar.Generic.SiApiArray_<HASH>
    const char* enumerator_class;      // ...SiApiEnumerator_<HASH>
    const char* enumerable_class;      // ...SiApiEnumerable_<HASH>
    uint16_t index;                    // in element_records
    int16_t iterator_type;             // index in generic_records, or -1
    int16_t array_type;                // index in generic_records, or -1
    int8_t position;                   // its fetchers' place in the callback table, or -1
    ElementKind kind;
    uint8_t flags;
};

// The typed list adapter of one collection class: the managed list and
// collection classes of its element type (SiApiCntList_<HASH>,
// SiApiCntCollection_<HASH>); the element's record gives the rest.
struct ListAdapterRecord {
    const char* list_class;
    const char* collection_class;
    const ElementRecord* element;
};

enum class GenericKind : uint8_t { Iter, Array };

struct GenericRecord {
    const char* name;
    const char* tp_name;
    const InterfaceId* interfaces;  // both interface markers
    const ElementRecord* element;
    uint16_t index;                 // in generic_records
    uint8_t interface_count;
    GenericKind kind;               // an array type takes _ArrayWrapper as its base
};

// One module of the tree: zelmio.diagram first, then the submodules in builder order.
struct ModuleRecord {
    const char* name;  // "" for the root
    const ClassRecord* const* classes;  // builder order, null-terminated
    const EnumRecord* const* enums;     // null-terminated
    const InterfaceId* ready_first;     // readied before the classes
    uint8_t ready_first_count;
};

// The generated tables.
extern const ClassRecord* const class_records[];  // by index
extern const size_t class_record_count;
extern const EnumRecord* const enum_records[];    // by index
extern const size_t enum_record_count;
extern const GenericRecord generic_records[];     // readying order
extern const size_t generic_record_count;
extern const ElementRecord element_records[];     // by position, those without one last
extern const size_t element_record_count;
extern const ModuleRecord module_records[];
extern const size_t module_record_count;

}  // namespace zelmio
