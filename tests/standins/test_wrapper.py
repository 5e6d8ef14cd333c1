"""The wrapper stand-in: its library files, how it forwards to the .NET runtime
(the runtime's own statuses), and the faults it takes from the environment.

Scenarios that load, start or stop a runtime run this file as a script in a
fresh interpreter (fresh_runtime.run_scenario); the rest use the runtime that
zelmio.diagram started in this process.
"""
import ctypes
import os
import shutil
import subprocess
import sys

import pytest

from fresh_runtime import (ALREADY_STARTED, ASSEMBLY, CONTROL, E_FAIL, E_INVALIDARG, E_POINTER,
                           EXCHANGE, EXPORTS, NO_ASSEMBLY, NO_CLASS, NO_METHOD, OBJECT,
                           UNTOUCHED, WRAPPER_FILE, Wrapper, netcore_folder, run_scenario,
                           runtime_dir, scenario_main, variant_dir)

HERE = os.path.abspath(__file__)


def fresh(name, *args, env=None):
    return run_scenario(HERE, name, *args, env=env)


# ---- library files -----------------------------------------------------------------


def _dynamic_info(path):
    if not (shutil.which("readelf") and shutil.which("nm")):
        pytest.skip("binutils are not installed")
    dyn = subprocess.run(["readelf", "-dW", path], stdout=subprocess.PIPE, check=True).stdout.decode()
    sonames = [line.split("[")[1].split("]")[0] for line in dyn.splitlines() if "(SONAME)" in line]
    syms = subprocess.run(["nm", "-D", "--defined-only", path], stdout=subprocess.PIPE,
                          check=True).stdout.decode()
    defined = {line.split()[-1].split("@")[0] for line in syms.splitlines() if line.strip()}
    return sonames, defined


@pytest.mark.parametrize("missing", [None] + EXPORTS)
def test_wrapper_exports_the_five_less_the_compiled_out_one(missing):
    folder = variant_dir(missing) if missing else runtime_dir()
    sonames, defined = _dynamic_info(os.path.join(folder, WRAPPER_FILE))
    assert sonames == [WRAPPER_FILE]
    assert defined == set(EXPORTS) - {missing}


@pytest.mark.parametrize("missing", [None] + EXPORTS)
def test_runtime_folders_link_the_installed_runtime(missing):
    folder = variant_dir(missing) if missing else runtime_dir()
    core = os.path.join(folder, "libcoreclr.so")
    assert os.path.islink(core)
    assert _dynamic_info(core)[0] == ["libcoreclr.so"]
    # the core library the runtime looks for beside itself
    assert os.path.exists(os.path.join(folder, "System.Private.CoreLib.dll"))


# ---- a runtime's life, in a fresh interpreter -----------------------------------------

# (assembly, class, method) -> what the runtime answers; names of the assembly
# are not case-sensitive, those of classes and methods are.
RESOLUTIONS = [
    ("control entry", ASSEMBLY, CONTROL, b"LiveHandles", 0),
    ("host entry", ASSEMBLY, OBJECT, b"GetHashOfObj", 0),
    ("display name", ASSEMBLY + b", Version=1.0.0.0", OBJECT, b"GetHashOfObj", 0),
    ("assembly in other case", ASSEMBLY.lower(), OBJECT, b"GetHashOfObj", 0),
    ("newer version asked", ASSEMBLY + b", Version=9.9.9.9", OBJECT, b"GetHashOfObj", NO_ASSEMBLY),
    ("unknown assembly", b"Other.Assembly", OBJECT, b"GetHashOfObj", NO_ASSEMBLY),
    ("unknown class", ASSEMBLY, b"Zelmio.Tolmar.Interop.NoSuchHost", b"GetHashOfObj", NO_CLASS),
    ("class in other case", ASSEMBLY, OBJECT.lower(), b"GetHashOfObj", NO_CLASS),
    ("assembly-qualified class", ASSEMBLY, OBJECT + b", " + ASSEMBLY, b"GetHashOfObj", NO_CLASS),
    ("unknown method", ASSEMBLY, OBJECT, b"NoSuchMethod", NO_METHOD),
    ("method in other case", ASSEMBLY, OBJECT, b"gethashofobj", NO_METHOD),
    ("empty assembly", b"", OBJECT, b"GetHashOfObj", E_INVALIDARG),
    ("empty class", ASSEMBLY, b"", b"GetHashOfObj", E_INVALIDARG),
    ("empty method", ASSEMBLY, OBJECT, b"", E_INVALIDARG),
]


def scenario_lifecycle():
    w = Wrapper()
    seen = {
        "before_load": {"initialized": w.is_initialized(), "initialize": w.initialize(),
                        "create": w.create(OBJECT, b"GetHashOfObj"), "shutdown": w.shutdown()},
        "load_missing_file": w.load("/nonexistent/libcoreclr.so"),
        "load_not_a_runtime": w.load(os.path.join(w.folder, WRAPPER_FILE)),
        "initialize_after_failed_loads": w.initialize(),
        "load": w.load(),
        "before_initialize": {"initialized": w.is_initialized(),
                              "create": w.create(OBJECT, b"GetHashOfObj")},
        "initialize": w.initialize([(b"TRUSTED_PLATFORM_ASSEMBLIES", b""),
                                    (b"APP_PATHS", runtime_dir().encode()),
                                    (b"ZELMIO_EMPTY", b""),
                                    (b"ZELMIO_TEXT", "\u00e9t\u00e9 \u4e2d".encode())],
                                   exe="/opt/h\u00f4te/python3".encode(), domain=b"StandinDomain"),
        "initialized": w.is_initialized(),
    }
    seen["resolutions"] = {name: w.create(cls, method, assembly)
                          for name, assembly, cls, method, _ in RESOLUTIONS}
    status = w.exports["brindle_create_delegate"](ASSEMBLY, OBJECT, b"GetHashOfObj", None)
    seen["null_entry"] = status

    w.hand_over_str_builder()
    count = w.control("DomainPropertyCount", ctypes.c_int32)()
    key = w.control("DomainPropertyKey", ctypes.py_object, ctypes.c_int32)
    value = w.control("DomainPropertyValue", ctypes.py_object, ctypes.c_int32)
    data = w.control("AppContextData", ctypes.py_object, ctypes.c_char_p)
    seen["recorded"] = {
        "domain": w.control("DomainName", ctypes.py_object)(),
        "exe": w.control("HostExePath", ctypes.py_object)(),
        "properties": [[key(i), value(i)] for i in range(count)],
        "app_context": data(b"ZELMIO_TEXT"),
    }
    seen["initialize_again"] = w.initialize(domain=b"Second")
    seen["domain_after_second"] = w.control("DomainName", ctypes.py_object)()
    seen["initialized_after_second"] = w.is_initialized()

    seen["shutdown"] = w.shutdown()
    seen["after_shutdown"] = {"initialized": w.is_initialized(),
                              "create": w.create(OBJECT, b"GetHashOfObj"),
                              "shutdown": w.shutdown(),
                              "initialize": w.initialize(),
                              "initialized_after_initialize": w.is_initialized()}
    return seen


@pytest.fixture(scope="module")
def lifecycle():
    return fresh("lifecycle")


def test_nothing_works_before_a_runtime_is_loaded(lifecycle):
    assert lifecycle["before_load"] == {"initialized": 0, "initialize": E_FAIL,
                                        "create": [E_FAIL, None], "shutdown": 0}


def test_load_refuses_what_is_not_a_runtime(lifecycle):
    assert lifecycle["load_missing_file"] == 0
    assert lifecycle["load_not_a_runtime"] == 0
    assert lifecycle["initialize_after_failed_loads"] == E_FAIL
    assert lifecycle["load"] == 1


def test_create_delegate_before_a_domain_clears_the_entry(lifecycle):
    assert lifecycle["before_initialize"] == {"initialized": 0, "create": [E_FAIL, None]}
    assert lifecycle["initialize"] == 0
    assert lifecycle["initialized"] == 1


@pytest.mark.parametrize("case", RESOLUTIONS, ids=[c[0] for c in RESOLUTIONS])
def test_runtime_statuses_pass_through(lifecycle, case):
    status, entry = lifecycle["resolutions"][case[0]]
    assert status == case[4]
    assert bool(entry) == (status == 0)


def test_null_entry_slot_is_the_runtimes_pointer_error(lifecycle):
    assert lifecycle["null_entry"] == E_POINTER


def test_domain_settings_are_recorded_as_given(lifecycle):
    assert lifecycle["recorded"] == {
        "domain": "StandinDomain",
        "exe": "/opt/h\u00f4te/python3",
        "properties": [["TRUSTED_PLATFORM_ASSEMBLIES", ""], ["APP_PATHS", runtime_dir()],
                       ["ZELMIO_EMPTY", ""], ["ZELMIO_TEXT", "\u00e9t\u00e9 \u4e2d"]],
        "app_context": "\u00e9t\u00e9 \u4e2d",
    }


def test_second_initialize_is_refused_and_records_nothing(lifecycle):
    assert lifecycle["initialize_again"] == ALREADY_STARTED
    assert lifecycle["domain_after_second"] == "StandinDomain"
    assert lifecycle["initialized_after_second"] == 1


def test_shutdown_ends_the_domain_for_good(lifecycle):
    assert lifecycle["shutdown"] == 0
    assert lifecycle["after_shutdown"] == {
        "initialized": 0, "create": [E_FAIL, None], "shutdown": 0,
        # the runtime cannot be started again in the same process
        "initialize": ALREADY_STARTED, "initialized_after_initialize": 0}


def scenario_sonames():
    """Siblings find the wrapper, and it the runtime, by SONAME once loaded."""
    def present(soname):
        try:
            ctypes.CDLL(soname, mode=os.RTLD_NOLOAD | os.RTLD_NOW)
            return True
        except OSError:
            return False

    seen = {"wrapper_before": present(WRAPPER_FILE)}
    w = Wrapper()
    seen["wrapper_after"] = present(WRAPPER_FILE)
    seen["runtime_before_load"] = present("libcoreclr.so")
    seen["load"] = w.load()
    seen["runtime_after_load"] = present("libcoreclr.so")
    return seen


def test_libraries_are_found_by_soname_once_loaded():
    assert fresh("sonames") == {"wrapper_before": False, "wrapper_after": True,
                                "runtime_before_load": False, "load": 1,
                                "runtime_after_load": True}


def test_the_control_package_finds_a_wrapper_whose_path_holds_spaces(run_python, tmp_path):
    root = tmp_path / "a folder with spaces"
    folder = root / netcore_folder()
    folder.mkdir(parents=True)
    for name in os.listdir(runtime_dir()):
        source = os.path.join(runtime_dir(), name)
        if name == WRAPPER_FILE:  # a link would load from the link's target
            shutil.copy(source, str(folder / name))
        else:
            os.symlink(os.path.realpath(source), str(folder / name))
    result = run_python("import zelmio.diagram\nfrom zelmio_standin import control\n"
                        "print(control.live_handles())",
                        env={"NETCORE_WRAPPER_NETCORE_DIR_zelmio": str(root)})
    assert (result.returncode, result.stderr) == (0, "")


# ---- variants ----------------------------------------------------------------------


def scenario_variant(missing):
    w = Wrapper(variant_dir(missing))
    seen = {"exports": sorted(w.exports)}
    steps = [("brindle_load", "load", w.load),
             # the variant folder has no interop assembly: the main folder is on APP_PATHS
             ("brindle_initialize", "initialize", w.initialize),
             ("brindle_create_delegate", "create", lambda: w.create(OBJECT, b"GetHashOfObj")[0]),
             ("brindle_is_domain_initialized", "initialized", w.is_initialized),
             ("brindle_shutdown", "shutdown", w.shutdown)]
    for export, key, step in steps:
        if export in w.exports:
            seen[key] = step()
    return seen


@pytest.mark.parametrize("missing", EXPORTS)
def test_variant_keeps_the_other_exports_working(missing):
    seen = fresh("variant", missing)
    assert seen.pop("exports") == sorted(set(EXPORTS) - {missing})
    loaded = missing != "brindle_load"
    domain = loaded and missing != "brindle_initialize"
    expected = {"brindle_load": ("load", 1),
                "brindle_initialize": ("initialize", 0 if loaded else E_FAIL),
                "brindle_create_delegate": ("create", 0 if domain else E_FAIL),
                "brindle_is_domain_initialized": ("initialized", 1 if domain else 0),
                "brindle_shutdown": ("shutdown", 0)}
    del expected[missing]
    assert seen == dict(expected.values())


# ---- status overrides ----------------------------------------------------------------


def scenario_load_override(value, target):
    w = Wrapper()
    os.environ["ZELMIO_STANDIN_STATUS_BRINDLE_LOAD"] = value
    path = os.path.join(w.folder, WRAPPER_FILE if target == "not-a-runtime" else "libcoreclr.so")
    seen = {"load": w.load(path)}
    del os.environ["ZELMIO_STANDIN_STATUS_BRINDLE_LOAD"]
    seen["initialize"] = w.initialize()  # tells whether the runtime was loaded
    return seen


@pytest.mark.parametrize("value, target, load, initialize", [
    ("0", "runtime", 0, E_FAIL),              # loads nothing
    ("1", "runtime", 1, 0),
    ("7", "runtime", 7, 0),                   # loads as usual, reports the value
    ("-5", "runtime", -5, 0),
    ("0x10", "runtime", 16, 0),
    ("junk", "runtime", 1, 0),                # ignored
    ("5", "not-a-runtime", 5, E_FAIL),        # the value, and still nothing loaded
])
def test_load_status_override(value, target, load, initialize):
    assert fresh("load_override", value, target) == {"load": load, "initialize": initialize}


def scenario_overrides_replace_the_work():
    w = Wrapper()
    env = os.environ
    seen = {"load": w.load()}
    env["ZELMIO_STANDIN_STATUS_BRINDLE_INITIALIZE"] = "-3"
    seen["initialize_forced"] = [w.initialize(), w.is_initialized()]
    del env["ZELMIO_STANDIN_STATUS_BRINDLE_INITIALIZE"]
    seen["initialize"] = w.initialize()
    env["ZELMIO_STANDIN_STATUS_BRINDLE_CREATE_DELEGATE"] = "0"
    seen["create_forced"] = [w.create(OBJECT, b"GetHashOfObj"), w.create(b"No.Such", b"Thing")]
    del env["ZELMIO_STANDIN_STATUS_BRINDLE_CREATE_DELEGATE"]
    env["ZELMIO_STANDIN_STATUS_BRINDLE_SHUTDOWN"] = "0x80004005"
    seen["shutdown_forced"] = [w.shutdown(), w.is_initialized(), w.create(OBJECT, b"Dispose")[0]]
    del env["ZELMIO_STANDIN_STATUS_BRINDLE_SHUTDOWN"]
    env["ZELMIO_STANDIN_STATUS_BRINDLE_IS_DOMAIN_INITIALIZED"] = "0"
    seen["is_initialized_forced"] = w.is_initialized()
    del env["ZELMIO_STANDIN_STATUS_BRINDLE_IS_DOMAIN_INITIALIZED"]
    seen["shutdown"] = [w.shutdown(), w.is_initialized()]
    return seen


def test_overrides_replace_the_work_of_each_export():
    assert fresh("overrides_replace_the_work") == {
        "load": 1,
        "initialize_forced": [-3, 0],                 # no domain made
        "initialize": 0,
        "create_forced": [[0, UNTOUCHED], [0, UNTOUCHED]],  # nothing resolved, slot kept
        "shutdown_forced": [E_FAIL, 1, 0],            # the domain lives on
        "is_initialized_forced": 0,
        "shutdown": [0, 0],
    }


# ---- in this process: the runtime zelmio.diagram started --------------------------------


@pytest.fixture(scope="module")
def wrapper():
    import zelmio.diagram  # noqa: F401
    from zelmio_standin import control
    return control.wrapper()


@pytest.fixture
def resolve(wrapper, monkeypatch):
    for name in list(os.environ):
        if name.startswith("ZELMIO_STANDIN_STATUS_") or name == "ZELMIO_STANDIN_MISSING":
            monkeypatch.delenv(name)

    def create(cls, method, assembly=ASSEMBLY):
        slot = ctypes.c_void_p(UNTOUCHED)
        status = wrapper.brindle_create_delegate(assembly, cls, method, ctypes.byref(slot))
        return status, slot.value

    return create


@pytest.mark.parametrize("missing, cls, method, expected", [
    ("Zelmio.Tolmar.Interop.ObjectHost", OBJECT, b"GetHashOfObj", NO_CLASS),
    ("Zelmio.Tolmar.Interop.ObjectHost", OBJECT + b", " + ASSEMBLY, b"GetHashOfObj", NO_CLASS),
    ("Zelmio.Tolmar.Interop.ObjectHost.GetHashOfObj", OBJECT, b"GetHashOfObj", NO_METHOD),
    ("Zelmio.Tolmar.Interop.ObjectHost.GetHashOfObj", OBJECT, b"GetHashOfStc", 0),
    ("Zelmio.Tolmar.Interop.ObjectHost", EXCHANGE, b"FreeInstance", 0),
    (" zelmio.tessaly , Zelmio.Tolmar.Interop.ObjectHost.Dispose ,", OBJECT, b"Dispose", NO_METHOD),
    ("zelmio.vondrel._C_APIT_Enum,Zelmio.Tolmar.Interop.ObjectHostX", OBJECT, b"Dispose", 0),
    ("Zelmio.Tolmar.Interop", OBJECT, b"Dispose", 0),
    ("", OBJECT, b"Dispose", 0),
])
def test_missing_names(resolve, monkeypatch, missing, cls, method, expected):
    monkeypatch.setenv("ZELMIO_STANDIN_MISSING", missing)
    status, entry = resolve(cls, method)
    assert status == expected
    assert bool(entry) == (status == 0)


def test_missing_names_are_read_at_each_resolution(resolve, monkeypatch):
    assert resolve(OBJECT, b"IsTypeOf")[0] == 0
    monkeypatch.setenv("ZELMIO_STANDIN_MISSING", "Zelmio.Tolmar.Interop.ObjectHost.IsTypeOf")
    assert resolve(OBJECT, b"IsTypeOf")[0] == NO_METHOD
    monkeypatch.delenv("ZELMIO_STANDIN_MISSING")
    assert resolve(OBJECT, b"IsTypeOf")[0] == 0


@pytest.mark.parametrize("text, status", [
    ("0", 0),
    ("42", 42),
    ("+42", 42),
    ("-1", -1),
    ("-2147467259", E_FAIL),      # signed and unsigned spellings of one status
    ("2147500037", E_FAIL),
    ("4294967295", -1),
    ("0x80004005", E_FAIL),
    ("0X7fffffff", 0x7FFFFFFF),
    ("-0x10", -16),
])
def test_status_override_values(resolve, monkeypatch, wrapper, text, status):
    monkeypatch.setenv("ZELMIO_STANDIN_STATUS_BRINDLE_CREATE_DELEGATE", text)
    monkeypatch.setenv("ZELMIO_STANDIN_STATUS_BRINDLE_IS_DOMAIN_INITIALIZED", text)
    assert resolve(OBJECT, b"GetHashOfObj") == (status, UNTOUCHED)
    assert wrapper.brindle_is_domain_initialized() == status


@pytest.mark.parametrize("text", ["", "abc", "12abc", "0x", "0xg1", "4294967296", "0x100000000",
                                  "--5", "1.5"])
def test_unreadable_status_overrides_are_ignored(resolve, monkeypatch, wrapper, text):
    monkeypatch.setenv("ZELMIO_STANDIN_STATUS_BRINDLE_CREATE_DELEGATE", text)
    monkeypatch.setenv("ZELMIO_STANDIN_STATUS_BRINDLE_IS_DOMAIN_INITIALIZED", text)
    status, entry = resolve(OBJECT, b"GetHashOfObj")
    assert status == 0 and entry not in (None, UNTOUCHED)
    assert wrapper.brindle_is_domain_initialized() == 1


def test_verbose_wrapper_says_why_an_override_was_ignored():
    code = ("import ctypes, sys; sys.path.insert(0, %r); import fresh_runtime as f; "
            "w = f.Wrapper(); w.load(); print(w.initialize())") % os.path.dirname(HERE)
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZELMIO_STANDIN_")}
    env.update(ZELMIO_STANDIN_VERBOSE="1", ZELMIO_STANDIN_STATUS_BRINDLE_INITIALIZE="junk")
    proc = subprocess.run([sys.executable, "-c", code], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)
    assert proc.stdout.decode().strip() == "0"
    assert "ZELMIO_STANDIN_STATUS_BRINDLE_INITIALIZE" in proc.stderr.decode()


def test_domain_of_the_module_as_recorded_is_what_the_runtime_holds(managed):
    properties = managed.domain_properties()
    assert [key for key, _ in properties] == [
        "TRUSTED_PLATFORM_ASSEMBLIES", "APP_PATHS", "APP_NI_PATHS",
        "NATIVE_DLL_SEARCH_DIRECTORIES", "AppDomainCompatSwitch"]
    assert dict(properties)["APP_PATHS"].split(":")[-1] == runtime_dir()
    for key, value in properties:
        assert managed.app_context_data(key) == value, key
    assert managed.app_context_data("ZELMIO_NO_SUCH_PROPERTY") is None
    assert managed.domain_name() == "ZelmioCLRHostDomain"
    assert os.path.realpath(managed.host_exe_path()) == os.path.realpath(sys.executable)
    # the runtime in the process is the one the runtime folder links
    assert "netcore%s.%s" % tuple(managed.runtime_version().split(".")[:2]) == netcore_folder()


if __name__ == "__main__":
    scenario_main(globals())
