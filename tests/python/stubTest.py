# The type stub names everything the package offers, with the same parameters, and mypy's stubtest
# agrees; every public name documents its parameters, returns and errors.
import ast
import inspect
import os
import pathlib
import re
import subprocess
import sys

import pytest

import features

HERE = pathlib.Path(__file__).resolve().parent
STUB = HERE.parents[1] / "python" / "features" / "__init__.pyi"


def stub_functions():
    tree = ast.parse(STUB.read_text())
    return {node.name: [a.arg for a in node.args.args + node.args.kwonlyargs]
            for node in tree.body if isinstance(node, ast.FunctionDef)}


def parameter_names(signature):
    """The names in pybind11's "name(a: T, b: U[V, W] = x) -> R" line."""
    names, depth, start = [], 0, signature.index("(") + 1
    for at in range(start, len(signature)):
        c = signature[at]
        if c in "[(":
            depth += 1
        elif c in "])":
            depth -= 1
        if depth < 0 or (c == "," and depth == 0):
            names.append(signature[start:at].split(":")[0].strip())
            start = at + 1
        if depth < 0:
            return names


def test_stub_and_module_offer_the_same_functions_and_parameters():
    public = {name for name in dir(features) if not name.startswith("_")}
    stubbed = stub_functions()
    assert public == set(features.__all__) == set(stubbed) | {"Features"}
    for name, parameters in stubbed.items():
        # pybind11 puts the signature on the docstring's first line.
        signature = getattr(features, name).__doc__.split("\n")[0]
        # The signature line's "*" before keyword-only parameters is no name.
        assert [n for n in parameter_names(signature) if n != "*"] == parameters, name
    assert re.fullmatch(r"\d+\.\d+\.\d+", features.__version__)


def public_callables():
    for name in features.__all__:
        yield name, getattr(features, name)
    for name in ["__init__", "from_opencv", "to_opencv"]:
        yield "Features." + name, getattr(features.Features, name)


@pytest.mark.parametrize("name,function", list(public_callables()), ids=lambda v: v if isinstance(v, str) else "")
def test_every_public_name_documents_parameters_returns_and_errors(name, function):
    doc = inspect.getdoc(function)
    if name == "Features":
        for attribute in ["xy", "orientations", "descriptors", "types", "ids"]:
            assert attribute in doc and getattr(features.Features, attribute).__doc__, attribute
        return
    sections = ["Parameters", "Raises"]
    if name not in ("Features.__init__", "save_features", "save_matches"):
        sections.append("Returns")
    for section in sections:
        assert re.search(rf"^{section}$", doc, re.M), (name, section)


def test_mypy_stubtest_agrees_with_the_module(tmp_path):
    pytest.importorskip("mypy.stubtest")
    environment = dict(os.environ, PYTHONPATH=str(pathlib.Path(features.__file__).parents[1]))
    done = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "features", "--allowlist", str(HERE / "stubtestAllowlist.txt")],
        capture_output=True, text=True, env=environment, cwd=tmp_path,
    )
    assert done.returncode == 0, done.stdout + done.stderr
