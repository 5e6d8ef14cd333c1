import os
import subprocess
import sys

import pytest

ISOLATED = os.environ.get("ZELMIO_STANDIN_ISOLATED") == "1"

HERE = os.path.dirname(os.path.abspath(__file__))


@pytest.mark.skipif(ISOLATED, reason="already in the child interpreter")
def test_runtime_standin_in_its_own_process():
    env = dict(os.environ, ZELMIO_STANDIN_ISOLATED="1")
    result = subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
         os.path.join(HERE, "test_runtime_standin.py")],
        env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
    output = result.stdout.decode("utf-8", "replace")
    assert result.returncode == 0, output[-4000:]
