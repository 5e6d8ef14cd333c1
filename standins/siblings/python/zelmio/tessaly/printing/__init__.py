"""Stand-in for zelmio.tessaly.printing: PrinterSettings."""

from zelmio_standin import env as _env

_env.require_present(__name__)

from zelmio.tessaly import _native  # noqa: E402
from zelmio.tessaly._native import PrinterSettings  # noqa: E402,F401

_env.install_capsules(globals(), __name__, {
    "_C_APIT_PrinterSettings": _native._C_APIT_PrinterSettings,
})
