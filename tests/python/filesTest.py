# Round trips against the program's files: detect, save_features, load_*, match and save_matches
# give the commands' bytes.
import numpy as np
import pytest

import features
from conftest import DATA, TEST_DATA

KINDS = [("dummy", 1), ("harris", 2), ("oriented-patches", 3)]
PICTURES = [DATA / "coffee" / "img1.ppm", TEST_DATA / "prepare" / "colour-alpha.png", TEST_DATA / "prepare" / "gray.jpg"]


@pytest.mark.parametrize("kind,number", KINDS)
@pytest.mark.parametrize("picture", PICTURES, ids=lambda p: p.name)
def test_detect_then_save_equals_computeFeatures(tmp_path, run, monkeypatch, kind, number, picture):
    run("computeFeatures", picture, "program.f", number)
    expected = (tmp_path / "program.f").read_bytes()
    # The module writes no diagnostic pictures into the current folder.
    (tmp_path / "elsewhere").mkdir()
    monkeypatch.chdir(tmp_path / "elsewhere")
    from_path = features.detect(picture, kind)
    from_array = features.detect(features.read_image(str(picture)), kind)
    for name, found in [("path", from_path), ("array", from_array)]:
        features.save_features(found, tmp_path / f"{name}.f")
        assert (tmp_path / f"{name}.f").read_bytes() == expected, name
    assert from_path.type == (number if len(from_path) else None)
    assert list((tmp_path / "elsewhere").iterdir()) == []


def test_load_then_save_keeps_every_byte(tmp_path):
    for name in ["img1.f", "img2.f"]:
        loaded = features.load_features(DATA / "coffee" / name)
        features.save_features(loaded, tmp_path / name)
        assert (tmp_path / name).read_bytes() == (DATA / "coffee" / name).read_bytes()
        assert loaded.xy.dtype == np.int32 and loaded.xy.shape == (len(loaded), 2)
        assert loaded.descriptors.shape == (len(loaded), 25) and np.array_equal(loaded.ids, np.arange(1, len(loaded) + 1))


@pytest.mark.parametrize("kind,number,threshold", [("nearest", 1, 0.3), ("ratio", 2, 0.8), ("ratio", 2, 1e9)])
@pytest.mark.parametrize("sift", [False, True], ids=["features", "sift"])
def test_match_equals_matchFeatures(tmp_path, run, kind, number, threshold, sift):
    if sift:
        paths = [DATA / "coffee-img1.key", DATA / "coffee-img2.key"]
        first, second = map(features.load_sift_keys, paths)
        run("matchSIFTFeatures", *paths, threshold, "program.match", number)
    else:
        paths = [DATA / "coffee" / "img1.f", DATA / "coffee" / "img2.f"]
        first, second = map(features.load_features, paths)
        run("matchFeatures", *paths, threshold, "program.match", number)
    ids1, ids2, scores = features.match(first, second, kind)
    assert len(ids1) == len(first) and np.array_equal(ids1, first.ids)

    features.save_matches(tmp_path / "module.match", (ids1, ids2, scores), threshold)
    expected = (tmp_path / "program.match").read_text()
    assert (tmp_path / "module.match").read_text() == expected
    # The file is exactly the entries below the threshold of the returned arrays.
    kept = scores < threshold
    lines = [f"{a} {b} {s:f}" for a, b, s in zip(ids1[kept], ids2[kept], scores[kept])]
    assert expected.split("\n") == [str(kept.sum()), *lines, ""]


def test_features_from_arrays_match_like_their_file(tmp_path, run):
    # Another library's output: float32 descriptors, int64 positions. Quarters survive the file's
    # six digits, so the program matches the very same values.
    rng = np.random.default_rng(7)
    xy = rng.integers(0, 500, size=(300, 2))
    descriptors = rng.integers(0, 256, size=(300, 32)).astype(np.float32) / 4
    made = [features.Features(xy, descriptors + k * 0.25, orientation=rng.random(300), type=5) for k in range(2)]
    for k, f in enumerate(made):
        features.save_features(f, tmp_path / f"{k}.f")
        loaded = features.load_features(tmp_path / f"{k}.f")
        assert np.array_equal(loaded.xy, xy) and loaded.type == 5
    run("matchFeatures", "0.f", "1.f", "10", "program.match", 2)
    features.save_matches(tmp_path / "module.match", features.match(*made, "ratio"), 10)
    assert (tmp_path / "module.match").read_text() == (tmp_path / "program.match").read_text()
