"""Failed imports: each gives exactly its chain of errors, in a fresh interpreter."""
import os

import pytest

from startup_helpers import (IMPORT_CHAIN, MISSING_METHOD, TWO_IMPORTS, VARIANTS_DIR,
                             bind_error, import_chain, load_error)

DEPENDENCY = "Unable to import module dependencies. Cannot import the %s module. "
NOT_FOUND = DEPENDENCY + "The module not found or errors occurred while initializing it."
NO_ATTRIBUTE = DEPENDENCY + ("The %s module found does not have '%s' attribute to check "
                             "version compatibility.")
TOO_OLD = DEPENDENCY + ("The %s module found has a version ('%s') that is lower than the "
                        "referenced version of that module ('24.5.3.0').")
ABOVE_THRESHOLD = DEPENDENCY + (
    "The installed version of the module ('%s') is not compatible with the referenced vesion "
    "of the module ('24.5.3.0'). The installed version of the module is not compatible with "
    "the module versions < '%s'. Update dendend module 'zelmio.diagram' to a latest version.")


def capsule(name):
    """The capsule error, chained onto whatever the lookup raised."""
    return ["ImportError", "can't import capsule '%s'" % name, True], ANY


ANY = None  # a link whose type and text depend on the interpreter


def plain(type_name, text):
    return [type_name, text]


SIBLING_CASES = [
    # (id, environment, expected chain; a two-element link is the innermost one)
    ("tessaly missing", {"ZELMIO_STANDIN_MISSING": "zelmio.tessaly"},
     [load_error(-1009), ["ImportError", NOT_FOUND % "zelmio.tessaly", True],
      plain("ModuleNotFoundError", "No module named 'zelmio.tessaly'")]),
    ("vondrel missing", {"ZELMIO_STANDIN_MISSING": "zelmio.vondrel"},
     [load_error(-1009), ["ImportError", NOT_FOUND % "zelmio.vondrel", True],
      plain("ModuleNotFoundError", "No module named 'zelmio.vondrel'")]),
    ("morvik missing", {"ZELMIO_STANDIN_MISSING": "zelmio.morvik"},
     [load_error(-1008), ["ImportError", NOT_FOUND % "zelmio.morvik", True],
      plain("ModuleNotFoundError", "No module named 'zelmio.morvik'")]),
    ("morvik capsule missing", {"ZELMIO_STANDIN_MISSING": "zelmio.morvik._C_APIF"},
     [load_error(-1008), *capsule("zelmio.morvik._C_APIF")]),
    ("printing missing", {"ZELMIO_STANDIN_MISSING": "zelmio.tessaly.printing"},
     [load_error(-1009), *capsule("zelmio.tessaly.printing._C_APIT_PrinterSettings")]),
    ("color capsule missing", {"ZELMIO_STANDIN_MISSING": "zelmio.tessaly._C_APITV1_Color"},
     [load_error(-1009), *capsule("zelmio.tessaly._C_APITV1_Color")]),
    ("enum capsule missing", {"ZELMIO_STANDIN_MISSING": "zelmio.vondrel._C_APIT_Enum"},
     [load_error(-1009), *capsule("zelmio.vondrel._C_APIT_Enum")]),
    ("version too old", {"ZELMIO_STANDIN_VERSION_TESSALY": "24.5.2.9"},
     [load_error(-1009),
      plain("ImportError", TOO_OLD % ("zelmio.tessaly", "zelmio.tessaly", "24.5.2.9"))]),
    ("morvik too old", {"ZELMIO_STANDIN_VERSION_MORVIK": "23.99.99.99"},
     [load_error(-1008),
      plain("ImportError", TOO_OLD % ("zelmio.morvik", "zelmio.morvik", "23.99.99.99"))]),
    ("threshold above reference", {"ZELMIO_STANDIN_VERSION_VONDREL": "25.0.0.0",
                                   "ZELMIO_STANDIN_THRESHOLD_VONDREL": "25.0.0.0"},
     [load_error(-1009),
      plain("ImportError", ABOVE_THRESHOLD % ("zelmio.vondrel", "25.0.0.0", "25.0.0.0"))]),
    ("threshold above by last part", {"ZELMIO_STANDIN_VERSION_TESSALY": "24.6.0.0",
                                      "ZELMIO_STANDIN_THRESHOLD_TESSALY": "24.5.3.1"},
     [load_error(-1009),
      plain("ImportError", ABOVE_THRESHOLD % ("zelmio.tessaly", "24.6.0.0", "24.5.3.1"))]),
    ("version missing", {"ZELMIO_STANDIN_VERSION_MORVIK": "none"},
     [load_error(-1008),
      plain("ImportError", NO_ATTRIBUTE % ("zelmio.morvik", "zelmio.morvik", "VERSION"))]),
    ("threshold missing", {"ZELMIO_STANDIN_THRESHOLD_TESSALY": "none"},
     [load_error(-1009),
      plain("ImportError", NO_ATTRIBUTE % ("zelmio.tessaly", "zelmio.tessaly",
                                           "BACKWARD_COMPATIBILITY_THRESHOLD"))]),
    ("version of another type", {"ZELMIO_STANDIN_VERSION_VONDREL": "str"},
     [load_error(-1009),
      plain("ImportError", NO_ATTRIBUTE % ("zelmio.vondrel", "zelmio.vondrel", "VERSION"))]),
    ("threshold of another type", {"ZELMIO_STANDIN_THRESHOLD_MORVIK": "str"},
     [load_error(-1008),
      plain("ImportError", NO_ATTRIBUTE % ("zelmio.morvik", "zelmio.morvik",
                                           "BACKWARD_COMPATIBILITY_THRESHOLD"))]),
]

EXCHANGE = "Zelmio.Tolmar.Interop.ExchangeHost"
OBJECT = "Zelmio.Tolmar.Interop.ObjectHost"

HOST_CASES = [
    ("exchange host lacks BoxStcTarget", {"ZELMIO_STANDIN_MISSING": EXCHANGE + ".BoxStcTarget"},
     [load_error(-1007), plain("TypeError", bind_error(EXCHANGE, "BoxStcTarget", MISSING_METHOD))]),
    ("unraisable builder is bound first",
     {"ZELMIO_STANDIN_MISSING": ",".join([EXCHANGE + ".SetPyStrBuilderCallback",
                                          EXCHANGE + ".SetPyUnraisableStrBuilderCallback"])},
     [load_error(-1007), plain("TypeError", bind_error(
         EXCHANGE, "SetPyUnraisableStrBuilderCallback", MISSING_METHOD))]),
    ("object host lacks IsTypeOf", {"ZELMIO_STANDIN_MISSING": OBJECT + ".IsTypeOf"},
     [load_error(-1007), plain("TypeError", bind_error(OBJECT, "IsTypeOf", MISSING_METHOD))]),
    ("create_delegate refuses", {"ZELMIO_STANDIN_STATUS_BRINDLE_CREATE_DELEGATE": "-5"},
     [load_error(-1007), plain("TypeError", bind_error(EXCHANGE, "GetTypeName", -5))]),
    ("runtime does not load", {"ZELMIO_STANDIN_STATUS_BRINDLE_LOAD": "0"},
     [load_error(-1007), plain("ImportError", "init coreclr wap")]),
]


def check_chain(chain, expected):
    assert chain is not None, "the import succeeded"
    assert len(chain) == len(expected), chain
    for link, want in zip(chain, expected):
        assert want is ANY or link[:len(want)] == want, chain


@pytest.mark.parametrize("env, expected", [c[1:] for c in SIBLING_CASES + HOST_CASES],
                         ids=[c[0] for c in SIBLING_CASES + HOST_CASES])
def test_failed_import_chain(run_python, env, expected):
    chain, _ = import_chain(run_python, env)
    check_chain(chain, expected)


def test_domain_creation_failure_message(run_python):
    chain, _ = import_chain(run_python, {"ZELMIO_STANDIN_STATUS_BRINDLE_INITIALIZE": "-1"})
    assert chain[0] == load_error(-1007)
    assert chain[1][0] == "ImportError"
    message = chain[1][1]
    assert message.startswith("coreclr_initialize failed (0xffffffff) "
                              "[<APP_DOMAIN_NAME>='ZelmioCLRHostDomain',<HOST_EXE_PATH>='")
    assert message.endswith(
        ",<AppDomainCompatSwitch>='UseLatestBehaviorWhenTFMNotSpecified']")
    for key in ("TRUSTED_PLATFORM_ASSEMBLIES>=''", "APP_PATHS>='", "APP_NI_PATHS>='",
                "NATIVE_DLL_SEARCH_DIRECTORIES>='"):
        assert ",<" + key in message


@pytest.mark.parametrize("export", ["brindle_initialize", "brindle_create_delegate",
                                    "brindle_shutdown", "brindle_is_domain_initialized",
                                    "brindle_load"])
def test_wrapper_without_an_export(run_python, export):
    folder = os.path.join(VARIANTS_DIR, "without_" + export)
    chain, _ = import_chain(run_python, {"NETCORE_WRAPPER_NETCORE_DIR_zelmio": folder})
    check_chain(chain, [load_error(-1007), plain("ImportError", "No such symbol: " + export)])


def test_runtime_folder_without_wrapper(run_python, tmp_path):
    (tmp_path / "netcore8.0").mkdir()
    chain, _ = import_chain(run_python, {"NETCORE_WRAPPER_NETCORE_DIR_zelmio": str(tmp_path)})
    check_chain(chain, [load_error(-1007), plain("ImportError", "DynamicLibrary::load")])


@pytest.mark.parametrize("env, expected", [
    # Failed after the wrapper was loaded: the next import fails the same way
    # and never binds through exports that were not resolved.
    ({"ZELMIO_STANDIN_STATUS_BRINDLE_INITIALIZE": "7"}, None),
    ({"ZELMIO_STANDIN_STATUS_BRINDLE_LOAD": "0"}, "init coreclr wap"),
    ({"NETCORE_WRAPPER_NETCORE_DIR_zelmio": os.path.join(VARIANTS_DIR, "without_brindle_load")},
     "No such symbol: brindle_load"),
    # The object host's bind outcome is kept for the process.
    ({"ZELMIO_STANDIN_MISSING": OBJECT + ".IsTypeOf"},
     bind_error(OBJECT, "IsTypeOf", MISSING_METHOD)),
], ids=["domain", "runtime load", "missing export", "object host"])
def test_second_import_after_a_failed_one(run_python, env, expected):
    (first, second), _ = import_chain(run_python, env, code=TWO_IMPORTS)
    assert first is not None and first == second
    assert first[0] == load_error(-1007)
    if expected is not None:
        assert first[1][1] == expected


def test_second_import_succeeds_after_a_sibling_failure(run_python):
    code = TWO_IMPORTS.replace(
        "first = attempt()",
        "import os\nfirst = attempt()\nos.environ.pop('ZELMIO_STANDIN_VERSION_TESSALY')\n"
        "for name in [m for m in sys.modules if m.startswith('zelmio.tessaly')]:\n"
        "    if '_native' not in name: del sys.modules[name]")
    (first, second), _ = import_chain(
        run_python, {"ZELMIO_STANDIN_VERSION_TESSALY": "1.0.0.0"}, code=code)
    assert first[0] == load_error(-1009)
    assert second is None


def test_import_succeeds_on_plain_run(run_python):
    chain, _ = import_chain(run_python)
    assert chain is None


# The version check reads the sibling's attributes; a Ctrl-C or exit raised
# there is no missing version and comes out of the import as itself.
VERSION_READ_INTERRUPTED = r"""
import sys, types
import zelmio.morvik

class Escape(BaseException):
    pass

runs = []

class Asking(types.ModuleType):
    @property
    def {attribute}(self):
        runs.append(1)
        raise {error}

zelmio.morvik.__class__ = Asking
try:
    import zelmio.diagram
except BaseException as caught:
    print(type(caught).__name__, caught, len(runs))
"""


@pytest.mark.parametrize("error", ["KeyboardInterrupt('stop')", "SystemExit(3)", "Escape('out')"])
@pytest.mark.parametrize("attribute", ["VERSION", "_BACKWARD_COMPATIBILITY_THRESHOLD"])
def test_a_ctrl_c_while_a_sibling_version_is_read_ends_the_import_as_itself(
        run_python, attribute, error):
    result = run_python(VERSION_READ_INTERRUPTED.format(attribute=attribute, error=error))
    assert result.returncode == 0, result.stderr[-3000:]
    name, text = error.split("(")
    assert result.stdout.split() == [name, text.strip("')"), "1"]
