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
        features.save_features(tmp_path / f"{name}.f", found)
        assert (tmp_path / f"{name}.f").read_bytes() == expected, name
    assert set(from_path.types) <= {number}
    assert list((tmp_path / "elsewhere").iterdir()) == []


def test_load_then_save_keeps_every_byte(tmp_path):
    for name in ["img1.f", "img2.f"]:
        loaded = features.load_features(DATA / "coffee" / name)
        features.save_features(tmp_path / name, loaded)
        assert (tmp_path / name).read_bytes() == (DATA / "coffee" / name).read_bytes()
        assert loaded.xy.dtype == np.float64 and loaded.xy.shape == (len(loaded), 2)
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
    index1, index2, scores = features.match(first, second, matcher=kind)
    assert np.array_equal(index1, np.arange(len(first))) and index2.min() >= -1 and index2.max() < len(second)

    expected = (tmp_path / "program.match").read_text()
    features.save_matches(tmp_path / "module.match", (index1, index2, scores), threshold)
    assert (tmp_path / "module.match").read_text() == expected
    features.save_matches(tmp_path / "with-ids.match", (index1, index2, scores), threshold, first, second)
    assert (tmp_path / "with-ids.match").read_text() == expected
    # The file is exactly the entries below the threshold of the returned arrays, 0-based indices
    # becoming the files' ids from 1.
    kept = scores < threshold
    lines = [f"{a + 1} {b + 1} {s:f}" for a, b, s in zip(index1[kept], index2[kept], scores[kept])]
    assert expected.split("\n") == [str(kept.sum()), *lines, ""]


def test_match_gives_minus_one_where_nothing_matches_and_files_hold_the_features_ids(tmp_path):
    first = features.Features([[1, 2], [3, 4]], [[0.0, 1.0], [1.0, 0.0]], ids=[10, 20])
    second = features.Features([[5, 6], [7, 8], [9, 9]], [[1.0, 0.1], [0.0, 0.9], [5.0, 5.0]], ids=[7, 8, 9])
    index1, index2, scores = features.match(first, second)
    assert index1.tolist() == [0, 1] and index2.tolist() == [1, 0]
    features.save_matches(tmp_path / "m", (index1, index2, scores), 10, first, second)
    assert [line.split()[:2] for line in (tmp_path / "m").read_text().split("\n")[1:3]] == [["10", "8"], ["20", "7"]]
    # Against no features (of any length) nothing matches.
    odd, empty = features.Features([[1, 1]], [[1.0, 2.0, 3.0]]), features.Features(np.zeros((0, 2)), np.zeros((0, 2)))
    index1, index2, scores = features.match(odd, empty)
    assert index2.tolist() == [-1] and scores.tolist() == [1e100]
    features.save_matches(tmp_path / "none", (index1, index2, scores), 1e300, odd, empty)
    features.save_matches(tmp_path / "plain", (index1, index2, scores), 1e300)
    assert (tmp_path / "none").read_text().split("\n")[1].split()[:2] == ["1", "0"]
    assert (tmp_path / "plain").read_text() == (tmp_path / "none").read_text()


def test_features_from_arrays_match_like_their_file(tmp_path, run):
    # Another library's output: float32 descriptors, int64 positions. Quarters survive the file's
    # six digits, so the program matches the very same values.
    rng = np.random.default_rng(7)
    xy = rng.integers(0, 500, size=(300, 2))
    descriptors = rng.integers(0, 256, size=(300, 32)).astype(np.float32) / 4
    made = [features.Features(xy, descriptors + k * 0.25, orientations=rng.random(300), types=5) for k in range(2)]
    for k, f in enumerate(made):
        features.save_features(tmp_path / f"{k}.f", f)
        loaded = features.load_features(tmp_path / f"{k}.f")
        assert np.array_equal(loaded.xy, xy) and np.all(loaded.types == 5)
    run("matchFeatures", "0.f", "1.f", "10", "program.match", 2)
    features.save_matches(tmp_path / "module.match", features.match(*made, matcher="ratio"), 10)
    assert (tmp_path / "module.match").read_text() == (tmp_path / "program.match").read_text()
