"""The runtime host's folder search, library load and domain, seen through its trace."""
import os
import sys

import pytest

from startup_helpers import (IMPORT_CHAIN, RUNTIME_DIR, RUNTIME_FOLDER, WRAPPER, import_chain,
                             load_error)

EXE_DIR = os.path.dirname(os.path.realpath(sys.executable)) + "/"
RUNTIME_LIB = os.path.join(RUNTIME_DIR, "libcoreclr.so")
# Path lists reach the runtime split at ':', its separator on Linux.
SEP = ":"


def traced(run_python, env=None, code=IMPORT_CHAIN, unset=()):
    env = dict(env or {})
    env.setdefault("COREHOST_TRACE", "1")
    chain, result = import_chain(run_python, env, unset=unset, code=code)
    # Trace lines end with "\r\n", the script's own prints with "\n".
    lines = result.stdout.replace("\r\n", "\n").split("\n")
    return chain, lines


def trace_value(lines, prefix):
    found = [line for line in lines if line.startswith(prefix)]
    assert len(found) == 1, lines
    return found[0][len(prefix):].rstrip("'")


def runtime_folder(path):
    """A runtime folder holding links to everything in the built one: the
    wrapper, the runtime's own files and the interop assembly."""
    path.mkdir(parents=True)
    for name in os.listdir(RUNTIME_DIR):
        os.symlink(os.path.join(RUNTIME_DIR, name), str(path / name))
    return path


def test_full_start_and_shutdown(run_python):
    chain, result = import_chain(run_python, {"COREHOST_TRACE": "1"})
    lines = result.stdout.replace("\r\n", "\n").split("\n")
    assert chain is None
    runtime = os.path.join(os.environ["NETCORE_WRAPPER_NETCORE_DIR_zelmio"], RUNTIME_FOLDER)
    assemblies = EXE_DIR + SEP + runtime
    exe = os.path.realpath(sys.executable)
    expected = [
        "CLR host tracing enabled",
        "Initializing .NET Core host...",
        "NETCORE_DIR: '%s'" % runtime,
        "PRODUCT_ASSEMBLY_DIR: '%s'" % assemblies,
        "Loading: '%s/libzelmio.embed.brindle.so'" % runtime,
        "Try get module...",
        "No existed module...",
        "wrap dll loaded",
        "Loading2: '%s/libcoreclr.so'" % runtime,
        ".NET Core host ready.",
        "Creating default AppDomain...",
        "APP_PATH: '%s'" % assemblies,
        "APP_NI_PATHS: '%s'" % assemblies,
        "NATIVE_DLL_SEARCH_DIRECTORIES: '%s'" % assemblies,
        "HOST_EXE_PATH: '%s'" % exe,
        "Default AppDomain ready.",
    ]
    assert lines[:len(expected)] == expected
    assert result.stdout.startswith("".join(line + "\r\n" for line in expected))
    # After the chain's JSON line, the exit handler shuts the runtime down.
    assert result.stdout.endswith(
        "\nShutdowning .NET Core host...\r\n.NET Core host is down: 0\r\n")


def test_domain_properties_reach_the_runtime(run_python):
    code = IMPORT_CHAIN + (
        "from zelmio_standin import control\n"
        "print(json.dumps([control.domain_name(), control.host_exe_path(),"
        " control.domain_properties(), control.services_started()]))\n")
    result = run_python(code)
    assert result.returncode == 0, result.stderr
    import json
    name, exe, properties, services = json.loads(result.stdout.splitlines()[-1])
    runtime = os.path.join(os.environ["NETCORE_WRAPPER_NETCORE_DIR_zelmio"], RUNTIME_FOLDER)
    assemblies = EXE_DIR + SEP + runtime
    assert name == "ZelmioCLRHostDomain"
    assert exe == os.path.realpath(sys.executable)
    assert properties == [
        ["TRUSTED_PLATFORM_ASSEMBLIES", ""],
        ["APP_PATHS", assemblies],
        ["APP_NI_PATHS", assemblies],
        ["NATIVE_DLL_SEARCH_DIRECTORIES", assemblies],
        ["AppDomainCompatSwitch", "UseLatestBehaviorWhenTFMNotSpecified"],
    ]
    assert services is True


def test_highest_runtime_folder_holding_the_wrapper_wins(run_python, tmp_path):
    (tmp_path / "netcore6.0").mkdir()
    runtime_folder(tmp_path / "netcore8.0")
    (tmp_path / "netcore10.1").mkdir()
    # Names that are not runtime folders, each holding the wrapper all the same.
    for name in ("netcore8", "netcore8.0.1", "NetCore8.0", "netcore8.x", "netcore.0",
                 "netcore9.", "netcore9.x1"):
        runtime_folder(tmp_path / name)
    (tmp_path / "netcore99.0").write_text("a file, not a folder")
    chain, lines = traced(run_python, {"NETCORE_WRAPPER_NETCORE_DIR_zelmio": str(tmp_path)})
    assert chain is None, chain
    assert trace_value(lines, "NETCORE_DIR: '") == str(tmp_path / "netcore8.0")


@pytest.mark.parametrize("value", ["", "missing-folder", "EMPTY-ROOT"])
def test_without_a_runtime_folder_the_executable_folder_is_used(run_python, tmp_path, value):
    if value == "missing-folder":
        value = str(tmp_path / "does-not-exist")
    elif value == "EMPTY-ROOT":
        (tmp_path / "netcore8.0").mkdir()  # a runtime folder without the wrapper
        value = str(tmp_path)
    chain, lines = traced(run_python, {"NETCORE_WRAPPER_NETCORE_DIR_zelmio": value})
    assert trace_value(lines, "NETCORE_DIR: '") == EXE_DIR
    assert "No: '%slibzelmio.embed.brindle.so'" % EXE_DIR in lines
    assert chain[0] == load_error(-1007)
    assert chain[1][:2] == ["ImportError", "DynamicLibrary::load"]


def test_assembly_folders_order(run_python, tmp_path):
    root = tmp_path / "assemblies"
    for name in ("a", "b", "tessaly", "c"):
        (root / name).mkdir(parents=True)
    (root / "file.dll").write_text("")
    chain, lines = traced(run_python, {"NETCORE_WRAPPER_ASSEMBLY_DIR_zelmio": str(root)})
    assert chain is None
    runtime = os.path.join(os.environ["NETCORE_WRAPPER_NETCORE_DIR_zelmio"], RUNTIME_FOLDER)
    expected = SEP.join([str(root / "c"), str(root / "b"), str(root / "a"),
                         str(root / "tessaly"), runtime])
    assert trace_value(lines, "PRODUCT_ASSEMBLY_DIR: '") == expected


def test_runtime_folder_is_not_listed_twice(run_python, tmp_path):
    runtime_folder(tmp_path / "netcore8.0")
    env = {"NETCORE_WRAPPER_NETCORE_DIR_zelmio": str(tmp_path),
           "NETCORE_WRAPPER_ASSEMBLY_DIR_zelmio": str(tmp_path)}
    chain, lines = traced(run_python, env)
    assert chain is None
    assert trace_value(lines, "PRODUCT_ASSEMBLY_DIR: '") == str(tmp_path / "netcore8.0")


def test_assembly_folder_that_is_not_utf8_fails_domain_creation(run_python, tmp_path):
    root = tmp_path / "assemblies"
    root.mkdir()
    os.mkdir(os.path.join(str(root).encode(), b"bad\xff"))
    chain, lines = traced(run_python, {"NETCORE_WRAPPER_ASSEMBLY_DIR_zelmio": str(root)})
    assert chain[0] == load_error(-1007)
    assert chain[1][:2] == ["ImportError", "bad conversion"]
    assert "Creating default AppDomain..." in lines
    assert not any(line.startswith("HOST_EXE_PATH") for line in lines)


@pytest.mark.parametrize("value, enabled", [
    ("1", True), ("2", True), (" 1x", True), ("+3", True),
    ("0", False), ("-1", False), ("abc", False), ("", False),
])
def test_trace_switch(run_python, value, enabled):
    chain, lines = traced(run_python, {"COREHOST_TRACE": value})
    assert chain is None
    assert ("CLR host tracing enabled" in lines) is enabled
    assert ("Initializing .NET Core host..." in lines) is enabled


def test_adopting_a_wrapper_loaded_by_another_module(run_python):
    code = IMPORT_CHAIN + (
        "from zelmio_standin import control\n"
        "print(json.dumps(control.domain_name()))\n")
    chain, lines = traced(run_python, {"ZELMIO_STANDIN_PRELOAD_WRAPPER": WRAPPER}, code=code)
    assert chain is None
    assert "Using existed module..." in lines
    assert "No existed module..." not in lines
    assert not any(line.startswith("Loading2") for line in lines)
    assert "Creating default AppDomain..." not in lines
    assert '"FamilyDomain"' in lines[-2]
    # An adopted domain is never shut down by this module.
    assert "Shutdowning .NET Core host..." not in lines


def test_adopting_when_no_domain_exists_yet(run_python):
    env = {"ZELMIO_STANDIN_PRELOAD_WRAPPER": WRAPPER, "ZELMIO_STANDIN_PRELOAD_DOMAIN": "0"}
    chain, lines = traced(run_python, env)
    # The module goes on; the wrapper refuses to bind without a domain.
    assert chain[0] == load_error(-1007)
    assert chain[1][0] == "TypeError"
    assert "Method 'GetTypeName' not found" in chain[1][1]
