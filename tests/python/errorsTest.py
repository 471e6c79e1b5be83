# Errors become ValueError, OSError or MemoryError with the commands' words, and nothing is printed.
import os
import re
import shutil
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import features
from conftest import DATA, TEST_DATA


def first_line(output):
    return output.split("\n")[0]


@pytest.fixture
def bad_files(tmp_path):
    (tmp_path / "notes.txt").write_text("not a picture\n")
    (tmp_path / "cut.png").write_bytes((TEST_DATA / "prepare" / "colour.png").read_bytes()[:60])
    (tmp_path / "short.f").write_text("3\n2 1 5 5 0 1 0.5\n")
    (tmp_path / "mixed.f").write_text("2\n1 1 0 0 0 1 7\n1 2 3 3 0 2 1 2\n")
    (tmp_path / "keys.key").write_text("1 64\n")
    (tmp_path / "short.tga").write_bytes(bytes(5))
    return tmp_path


@pytest.mark.parametrize(
    "name,error",
    [("missing.png", OSError), ("notes.txt", ValueError), ("cut.png", ValueError), ("colour.gif", ValueError),
     ("short.tga", ValueError)],
)
def test_pictures_refused_as_computeFeatures_refuses_them(bad_files, run, capfd, name, error):
    path = bad_files / name if name != "colour.gif" else TEST_DATA / "prepare" / name
    # The command says only that it could not load the picture; Python gives the reader's reason,
    # under the function called and the picture rather than the reader.
    assert run("computeFeatures", path, "out.f", 2, status=255).endswith("couldn't load query image\n")
    words = f"couldn't open picture {path}" if error is OSError else f"picture {path}: "
    for name, call in [("read_image", features.read_image), ("detect", lambda p: features.detect(p, "harris"))]:
        with pytest.raises(error) as raised:
            call(path)
        assert str(raised.value).startswith(f"{name}: {words}"), raised.value
        assert "ReadFile" not in str(raised.value) and "loadFeatureImage" not in str(raised.value)
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize(
    "name,load,error",
    [
        ("missing.f", features.load_features, OSError),
        ("short.f", features.load_features, ValueError),
        ("keys.key", features.load_sift_keys, ValueError),
    ],
)
def test_feature_files_refused_as_matchFeatures_refuses_them(bad_files, run, capfd, name, load, error):
    command = "matchSIFTFeatures" if load is features.load_sift_keys else "matchFeatures"
    said = first_line(run(command, bad_files / name, bad_files / name, 1, "out.match", status=255))
    with pytest.raises(error) as raised:
        load(bad_files / name)
    assert str(raised.value) == f"{load.__name__}: {said}"
    assert capfd.readouterr() == ("", "")


def test_outputs_that_cannot_be_written_name_the_systems_reason(tmp_path, run, capfd):
    f = features.load_features(DATA / "coffee" / "img1.f")
    target = tmp_path / "no-such-folder" / "out"
    said = first_line(run("computeFeatures", DATA / "coffee" / "img1.ppm", target, 1, status=255))
    with pytest.raises(OSError) as raised:
        features.save_features(target, f)
    assert str(raised.value) == "save_features: " + said
    said = run("matchFeatures", DATA / "coffee" / "img1.f", DATA / "coffee" / "img1.f", 1, target, status=255)
    said = said.split("\n")[-2]  # after the matching banner
    with pytest.raises(OSError) as raised:
        features.save_matches(target, features.match(f, f), 1.0)
    assert str(raised.value) == "save_matches: " + said
    assert capfd.readouterr() == ("", "")


SMALL = features.Features(np.zeros((2, 2), np.int32), np.zeros((2, 3)))
IMAGE = np.zeros((20, 30, 3), np.float32)


NO_XY = np.zeros((2, 2))
WIDER = features.Features(NO_XY, np.zeros((2, 4)))


@pytest.mark.parametrize(
    "call,words",
    [
        (lambda: features.detect(IMAGE.astype(np.float64)), "detect: image must be a uint8 or float32 array of shape (h, w, 3) or (h, w)"),
        (lambda: features.detect(IMAGE[:, :, :2]), "detect: image must be a uint8 or float32 array"),
        (lambda: features.detect(np.zeros((20, 30, 4), np.uint8)), "detect: image must be a uint8 or float32 array"),
        (lambda: features.detect(IMAGE[:0]), "detect: image is empty"),
        (lambda: features.detect(IMAGE, "sift"), "detect: unknown detector 'sift'"),
        (lambda: features.match(SMALL, SMALL, "best"), "match: unknown matcher 'best' (nearest, ratio)"),
        (lambda: features.evaluate_pair(SMALL, SMALL, np.eye(3), (2, 2), (2, 2), "best"), "evaluate_pair: unknown matcher 'best'"),
        (lambda: features.Features(np.zeros((2, 3)), np.zeros((2, 3))), "Features: xy must have shape (n, 2)"),
        (lambda: features.Features(np.full((2, 2), np.nan), np.zeros((2, 3))), "xy holds values that are not finite or beyond 32-bit"),
        (lambda: features.Features(np.full((2, 2), 2**40), np.zeros((2, 3))), "xy holds values that are not finite or beyond 32-bit"),
        (lambda: features.Features(NO_XY, np.zeros((3, 3))), "Features: descriptors must have shape (n, L)"),
        (lambda: features.Features(NO_XY, np.zeros(2)), "descriptors must have shape (n, L)"),
        (lambda: features.Features(NO_XY, np.array([["a"], ["b"]])), "descriptors must hold real numbers"),
        (lambda: features.Features(NO_XY, np.zeros((2, 3)), np.zeros(3)), "Features: orientations must have shape (2,)"),
        (lambda: features.Features(NO_XY, np.zeros((2, 3)), types=[1, 2, 3]), "Features: types must have shape (2,)"),
        (lambda: features.Features(NO_XY, np.zeros((2, 3)), ids=[1.0, 2.0]), "Features: ids must hold integers"),
        (lambda: features.save_matches("m", (np.zeros(2), np.zeros(3), np.zeros(2)), 1), "save_matches: matches must be three arrays of one length"),
        (lambda: features.save_matches("m", (np.arange(2), np.array([0, 2]), np.zeros(2)), 1, SMALL, SMALL), "save_matches: matches hold an index beyond features2"),
        (lambda: features.detect(np.concatenate([IMAGE, np.full((1,) + IMAGE.shape[1:], np.nan, np.float32)])), "detect: image holds values that are not finite"),
        (lambda: features.detect(np.full((20, 30), np.inf, np.float32)), "detect: image holds values that are not finite"),
        (lambda: features.evaluate_dataset(DATA, threads=2**70), "evaluate_dataset: bad threads: a whole number"),
        (lambda: features.evaluate_pair(SMALL, SMALL, np.eye(3), (2**70, 2), (2, 2)), "evaluate_pair: shape1 must be (height, width)"),
        (lambda: features.read_image(str(DATA / "coffee" / "img1.ppm") + "\0.png"), "read_image: a path holds a NUL byte"),
        (lambda: features.evaluate_pair(SMALL, SMALL, np.eye(3) * (1 + 1j), (2, 2), (2, 2)), "evaluate_pair: H must be a 3 x 3 array of real numbers"),
        (lambda: features.evaluate_dataset(DATA, []), "evaluate_dataset: sources is empty"),
        (lambda: features.evaluate_dataset(DATA, threads=2.0), "evaluate_dataset: bad threads"),
        (lambda: features.evaluate_dataset(DATA, threads=np.int64(0)), "evaluate_dataset: bad threads"),
        (lambda: features.match(SMALL, WIDER), "match: features1 has descriptors of length 3, features2 of length 4"),
        (lambda: features.evaluate_pair(WIDER, SMALL, np.eye(3), (2, 2), (2, 2)), "evaluate_pair: features1 has descriptors of length 4, features2 of length 3"),
        (lambda: features.Features(NO_XY, np.zeros((2, 3)), [0, 1], orientation=[0, 1]), "Features: orientation is the old name of orientations"),
        (lambda: features.load_features(str(DATA / "coffee" / "img1.f") + "\0x"), "load_features: a path holds a NUL byte"),
    ],
)
def test_bad_arguments_raise_ValueError(call, words, capfd):
    with pytest.raises(ValueError) as raised:
        call()
    assert words in str(raised.value) and "loadFeature" not in str(raised.value)
    assert capfd.readouterr() == ("", "")


def test_descriptors_of_different_lengths_cannot_be_arrays(bad_files, run):
    run("matchFeatures", bad_files / "mixed.f", bad_files / "mixed.f", 1, "out.match")  # the program takes them
    with pytest.raises(ValueError, match="descriptors of different lengths"):
        features.load_features(bad_files / "mixed.f")


def test_running_out_of_memory_raises_MemoryError():
    # In a child whose address space ends shortly above what it already uses.
    script = textwrap.dedent(
        """
        import resource, numpy as np, features
        image = np.random.default_rng(1).random((3000, 3000, 3), dtype=np.float32)
        used = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (used + (40 << 20), resource.RLIM_INFINITY))
        for kind in ["harris", "oriented-patches"]:
            try:
                features.detect(image, kind)
                print(kind, "detected")
            except MemoryError as error:
                print(kind, error)
        # Positions converted from int32 to float64 need room of their own.
        try:
            features.Features(np.zeros((4_000_000, 2), np.int32), np.zeros((4_000_000, 0)))
            print("made")
        except MemoryError as error:
            print(error)
        """
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.stderr == ""
    assert done.stdout == "".join(
        f"{kind} detect: out of memory while computing features of image\n" for kind in ["harris", "oriented-patches"]
    ) + "Features: out of memory while making the arrays\n"


def test_dataset_names_that_are_not_utf8_come_as_os_fsdecode_gives_them(tmp_path):
    folder = os.path.join(os.fsencode(tmp_path), b"seq\xff")
    os.mkdir(folder)
    for name in ["img1.ppm", "img2.ppm", "H1to2p", "img1.f", "img2.f"]:
        shutil.copy(DATA / "coffee" / name, os.path.join(folder, os.fsencode(name)))
    rows = features.evaluate_dataset(tmp_path, ["features:{dir}/img{n}.f"], skip_failed=True)
    assert [row["sequence"] for row in rows] == [os.fsdecode(b"seq\xff")]
    assert features.evaluate_dataset(os.fsdecode(folder), ["features:{dir}/img{n}.f"])[0]["view"] == 2


def test_names_that_are_not_utf8_are_shown_with_their_bytes_escaped(tmp_path, capfd):
    folder = os.fsencode(tmp_path)
    name = lambda leaf: os.path.join(folder, leaf)  # noqa: E731
    shown = lambda leaf: os.fsdecode(name(leaf)).encode("utf-8", "surrogateescape").decode("utf-8", "backslashreplace")  # noqa: E731
    f = features.Features(np.zeros((1, 2)), np.zeros((1, 3)))
    cases = [
        ("read_image", lambda: features.read_image(name(b"\xff.png")), b"\xff.png", "couldn't open picture "),
        ("detect", lambda: features.detect(os.fsdecode(name(b"\xff.png"))), b"\xff.png", "couldn't open picture "),
        ("load_features", lambda: features.load_features(name(b"\xff.f")), b"\xff.f", "couldn't load feature file "),
        ("load_sift_keys", lambda: features.load_sift_keys(name(b"\xfe.key")), b"\xfe.key", "couldn't load feature file "),
        ("save_features", lambda: features.save_features(name(b"\xff/x.f"), f), b"\xff/x.f", "couldn't write feature file "),
        ("save_matches", lambda: features.save_matches(name(b"\xff/x"), features.match(f, f), 1), b"\xff/x", "couldn't create match file "),
        ("evaluate_pair", lambda: features.evaluate_pair(f, f, name(b"H\xff"), (2, 2), (2, 2)), b"H\xff", "couldn't open homography file "),
        ("evaluate_dataset", lambda: features.evaluate_dataset(name(b"set\xff")), b"set\xff", "couldn't read dataset "),
    ]
    for function, call, leaf, words in cases:
        with pytest.raises(OSError) as raised:
            call()
        assert str(raised.value).startswith(f"{function}: {words}{shown(leaf)}"), raised.value
        assert "\\x" in str(raised.value), raised.value
    assert capfd.readouterr() == ("", "")
