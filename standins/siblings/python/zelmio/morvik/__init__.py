"""Stand-in for zelmio.morvik: the results of casts between wrapped types."""

from zelmio_standin import env as _env

_env.require_present(__name__)

from . import _native  # noqa: E402
from ._native import CastResult  # noqa: E402,F401

_env.install_versions(globals(), __name__, _native.make_version)
_env.install_capsules(globals(), __name__, {"_C_APIF": _native._C_APIF})
