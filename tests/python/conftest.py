# Shared fixtures: the module, the built program and the shipped data, for comparing files.
import os
import pathlib
import subprocess

import pytest

features = pytest.importorskip("features")

REPO = pathlib.Path(__file__).resolve().parents[2]
DATA = pathlib.Path(os.environ.get("REPO_DATA_DIR", REPO / "data"))
TEST_DATA = REPO / "tests" / "data"
PROGRAM = os.path.abspath(os.environ.get("FEATURES_BIN", REPO / "build" / "features"))


@pytest.fixture
def run(tmp_path):
    """Runs the program in tmp_path (the Harris detector writes its pictures there); returns stdout."""

    def run_program(*arguments, status=0):
        done = subprocess.run([PROGRAM, *map(str, arguments)], cwd=tmp_path, capture_output=True, text=True)
        assert done.returncode == status, done.stdout
        return done.stdout

    return run_program
