# The README's Python examples run from the repository's top folder as written, and print the
# figures their comments give ("0.949..." for a figure that starts so), so they cannot go stale.
import os
import pathlib
import re
import subprocess
import sys

import pytest

import features
from conftest import REPO

README = REPO / "README.md"
PRINTED = re.compile(r"^\s*print\(.*#\s*(\S+)\s*$")


def python_blocks():
    return re.findall(r"^```python\n(.*?)^```", README.read_text(), re.MULTILINE | re.DOTALL)


def expected_lines(block):
    return [m.group(1) for m in map(PRINTED.match, block.splitlines()) if m]


def test_the_readme_has_python_examples_with_figures():
    assert python_blocks()
    assert all(expected_lines(block) for block in python_blocks())


@pytest.mark.parametrize("block", python_blocks(), ids=lambda block: block.splitlines()[-1][:40])
def test_a_readme_example_prints_its_figures(block):
    module_folder = str(pathlib.Path(features.__file__).resolve().parents[1])
    path = os.pathsep.join(filter(None, [os.environ.get("PYTHONPATH"), module_folder]))
    done = subprocess.run([sys.executable, "-c", block], cwd=REPO, capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=path))
    assert done.returncode == 0, done.stderr
    printed = done.stdout.splitlines()
    expected = expected_lines(block)
    assert len(printed) == len(expected), done.stdout
    for text, figure in zip(printed, expected):
        if figure.endswith("..."):
            assert text.startswith(figure[:-3]), (text, figure)
        else:
            assert text == figure
