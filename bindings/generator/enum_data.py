"""Loads and checks the enum records that the enum bindings are generated from.

A file is a JSON array of records, one per enum, in ASCII (byte) order of the
enum name, which is the order in which the module builder creates the classes.
Every record has exactly these fields:

  name     the enum's name: the Python class name, the name under which the
           module holds the class, and the stem of the binding's name
  base     "IntEnum" or "IntFlag": the attribute of the enum module that the
           class is made from
  interop  the managed interop class whose btp_ entries the binding binds:
           "TlmNs_Zelmio.TlmNs_Diagram." [+ "TlmNs_<Ns>." for a submodule enum]
           + "TlmCs_" + the first eight characters of the name + "_" + eight
           upper-case hex digits (the hash; unique within a file)
  to_int   true when the binding gets the "O&" converter to_int (only enums
           that some binding takes as an argument have one); from_int exists
           in every binding
  members  [[NAME, value], ...] in declaration order, the order of the pairs
           handed to the base and so the iteration order; values are signed
           32-bit integers (-2147483648 for UNDEFINED in most enums)

Everything else a binding needs (binding name, converter message, qualified
name, entry names) follows from these fields and the module that owns the enum.

Stdlib only; the generator runs under every supported interpreter, 3.6 included.
"""

import json
import re

__all__ = ["DataError", "load_enums", "validate_enums", "interop_prefix"]

FIELDS = ("name", "base", "interop", "to_int", "members")
BASES = ("IntEnum", "IntFlag")
INT32_MIN = -(1 << 31)
INT32_MAX = (1 << 31) - 1

_IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")
_HASH = r"([0-9A-F]{8})"


class DataError(Exception):
    """A record file that the generator must not use; the message names the enum."""


def interop_prefix(namespace=None):
    """The part of an interop class name before "TlmCs_".

    `namespace` is the managed namespace of a submodule's enums ("Saving" for
    zelmio.diagram.saving); None for the root namespace.
    """
    prefix = "TlmNs_Zelmio.TlmNs_Diagram."
    if namespace is not None:
        prefix += "TlmNs_%s." % namespace
    return prefix


def load_enums(path, namespace=None):
    """Reads the records of `path` and returns them after validate_enums()."""
    with open(path, encoding="utf-8") as stream:
        text = stream.read()
    try:
        records = json.loads(text, object_pairs_hook=_object_without_repeated_keys)
    except DataError as error:
        raise DataError("%s: %s" % (path, error))
    except ValueError as error:
        raise DataError("%s: not valid JSON: %s" % (path, error))
    return validate_enums(records, namespace=namespace, source=path)


def validate_enums(records, namespace=None, source="enum records"):
    """Checks parsed records; returns them unchanged or raises DataError."""
    if namespace is not None and not _IDENTIFIER.match(str(namespace)):
        raise DataError("%s: namespace %r is not an identifier" % (source, namespace))
    if not isinstance(records, list):
        raise DataError("%s: expected a JSON array of enum records, got %s"
                        % (source, type(records).__name__))
    prefix = interop_prefix(namespace)
    seen_names = {}
    seen_hashes = {}
    previous = None
    for index, record in enumerate(records):
        name = _check_record(record, index, source)
        _check_members(record, name, source)
        enum_hash = _check_interop(record, name, prefix, source)

        if name in seen_names:
            raise DataError("%s: enum %s: duplicate name (records %d and %d)"
                            % (source, name, seen_names[name], index))
        seen_names[name] = index
        # Byte order: "BOOL" sorts before "BevelLightingTypeValue".
        if previous is not None and name.encode("ascii") < previous.encode("ascii"):
            raise DataError("%s: enum %s: not in ASCII order (it follows %s)"
                            % (source, name, previous))
        previous = name
        if enum_hash in seen_hashes:
            raise DataError("%s: enum %s: interop hash %s already belongs to enum %s"
                            % (source, name, enum_hash, seen_hashes[enum_hash]))
        seen_hashes[enum_hash] = name
    return records


def _object_without_repeated_keys(pairs):
    result = {}
    for key, value in pairs:
        if key in result:
            owner = dict(pairs).get("name")
            where = "enum %s" % owner if isinstance(owner, str) else "a JSON object"
            raise DataError("%s: field %r given twice" % (where, key))
        result[key] = value
    return result


def _check_record(record, index, source):
    """Checks the record's shape and scalar fields; returns its name."""
    if not isinstance(record, dict):
        raise DataError("%s: record %d: expected an object, got %s"
                        % (source, index, type(record).__name__))
    name = record.get("name")
    if not isinstance(name, str) or not _IDENTIFIER.match(name):
        raise DataError("%s: record %d: 'name' missing or not an ASCII identifier: %r"
                        % (source, index, name))
    missing = [field for field in FIELDS if field not in record]
    if missing:
        raise DataError("%s: enum %s: missing field(s) %s"
                        % (source, name, ", ".join(missing)))
    unknown = sorted(field for field in record if field not in FIELDS)
    if unknown:
        raise DataError("%s: enum %s: unknown field(s) %s"
                        % (source, name, ", ".join(unknown)))
    if record["base"] not in BASES:
        raise DataError("%s: enum %s: base must be IntEnum or IntFlag, got %r"
                        % (source, name, record["base"]))
    if not isinstance(record["to_int"], bool):
        raise DataError("%s: enum %s: to_int must be true or false, got %r"
                        % (source, name, record["to_int"]))
    return name


def _check_interop(record, name, prefix, source):
    """Checks the interop class name; returns its hash."""
    interop = record["interop"]
    expected = prefix + "TlmCs_" + name[:8] + "_"
    match = None
    if isinstance(interop, str):
        match = re.match(re.escape(expected) + _HASH + r"\Z", interop)
    if match is None:
        raise DataError("%s: enum %s: interop %r does not read %s<8 upper-case hex digits>"
                        % (source, name, interop, expected))
    return match.group(1)


def _check_members(record, name, source):
    members = record["members"]
    if not isinstance(members, list) or not members:
        raise DataError("%s: enum %s: members must be a non-empty array" % (source, name))
    seen = set()
    for position, member in enumerate(members):
        if (not isinstance(member, list) or len(member) != 2
                or not isinstance(member[0], str)):
            raise DataError("%s: enum %s: member %d must be [NAME, value], got %r"
                            % (source, name, position, member))
        member_name, value = member
        # Upper case and no leading underscore: the enum module reserves
        # _sunder_ and __dunder__ names, and the member names are upper case.
        if (not _IDENTIFIER.match(member_name) or member_name.startswith("_")
                or member_name != member_name.upper()):
            raise DataError("%s: enum %s: member name %r is not an upper-case identifier"
                            % (source, name, member_name))
        if member_name in seen:
            raise DataError("%s: enum %s: duplicate member %s" % (source, name, member_name))
        seen.add(member_name)
        # bool is an int subclass; JSON true/false is never a member value.
        if not isinstance(value, int) or isinstance(value, bool):
            raise DataError("%s: enum %s: member %s: value must be an integer, got %r"
                            % (source, name, member_name, value))
        if not INT32_MIN <= value <= INT32_MAX:
            raise DataError("%s: enum %s: member %s: value %d is outside signed 32-bit"
                            % (source, name, member_name, value))
