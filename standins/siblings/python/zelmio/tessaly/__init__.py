"""Stand-in for zelmio.tessaly: drawing values (PointF, Color, RectangleF) and,
in zelmio.tessaly.printing, PrinterSettings."""

from importlib import import_module as _import_module

from zelmio_standin import env as _env

_env.require_present(__name__)

from . import _native  # noqa: E402
from ._native import Color, PointF, RectangleF  # noqa: E402,F401

_env.install_versions(globals(), __name__, _native.make_version)
_env.install_capsules(globals(), __name__, {
    "_C_APITV1_PointF": _native._C_APITV1_PointF,
    "_C_APITV1_Color": _native._C_APITV1_Color,
    "_C_APITV1_RectangleF": _native._C_APITV1_RectangleF,
})

# A missing printing subpackage leaves this package usable: only the capsule
# import of zelmio.tessaly.printing._C_APIT_PrinterSettings fails later.
# (Imported by name: "from . import" would turn the failure into an
# ImportError about a partially initialised module.)
try:
    _import_module(__name__ + ".printing")
except ModuleNotFoundError as error:
    if error.name != __name__ + ".printing":
        raise
