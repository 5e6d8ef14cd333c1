"""Stand-in for zelmio.vondrel: reflection objects (Object, Type, Enum)."""

from zelmio_standin import env as _env

_env.require_present(__name__)

from . import _native  # noqa: E402
from ._native import Enum, Object, Type  # noqa: E402,F401

_env.install_versions(globals(), __name__, _native.make_version)
_env.install_capsules(globals(), __name__, {
    "_C_APIT_Object": _native._C_APIT_Object,
    "_C_APIT_Type": _native._C_APIT_Type,
    "_C_APIT_Enum": _native._C_APIT_Enum,
})

# Last, so that the family sees a complete package.
try:
    from zelmio_standin import family
except ImportError:
    pass
else:
    family.on_sibling_import("zelmio.vondrel")
