# The type stub names everything the module offers, with the same parameters, and help() has words for each.
import ast
import inspect
import pathlib

import features

STUB = pathlib.Path(__file__).resolve().parents[2] / "python" / "features.pyi"


def stub_functions():
    tree = ast.parse(STUB.read_text())
    return {node.name: [a.arg for a in node.args.args] for node in tree.body if isinstance(node, ast.FunctionDef)}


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
    public = {name for name in dir(features) if not name.startswith("_") and callable(getattr(features, name))}
    stubbed = stub_functions()
    assert public == set(stubbed) | {"Features"}
    for name, parameters in stubbed.items():
        # pybind11 puts the signature on the docstring's first line.
        signature = getattr(features, name).__doc__.split("\n")[0]
        assert parameter_names(signature) == parameters, name
        assert len(inspect.getdoc(getattr(features, name))) > 200, name
