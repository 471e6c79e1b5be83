# read_matches reads a matcher's archives as np.savez and np.savez_compressed write them, sparse
# (keypoints0, keypoints1, matches, match_confidence) or dense (mkpts0, mkpts1, mconf), and refuses
# every other archive with one line naming the file.
import os

import numpy as np
import pytest

import features

INTEGERS = [np.int8, np.int16, np.int32, np.int64, np.uint8, np.uint16, np.uint32, np.uint64]


def sparse_arrays(position_type, confidence, extra_column=False):
    random = np.random.default_rng(3)
    n, m = 120, 100  # indices below 127 fit every integer type
    matches = np.full(n, -1, np.int64)
    matched = random.choice(n, 70, replace=False)
    matches[matched] = random.choice(m, 70, replace=False)
    arrays = {
        "keypoints0": (random.random((n, 3 if extra_column else 2)) * 640).astype(position_type),
        "keypoints1": (random.random((m, 2)) * 480).astype(position_type),
        "matches": matches,
    }
    if extra_column:
        arrays["keypoints0"][:, 2] = np.nan  # not read
    if confidence:
        arrays["match_confidence"] = random.random(n).astype(position_type)
    return arrays


def save(path, arrays, compressed):
    (np.savez_compressed if compressed else np.savez)(path, **arrays)


LAYOUTS = [("sparse", t, np.float32 if k % 2 else np.float64, k % 2 == 0, k % 3 == 0) for k, t in enumerate(INTEGERS)]
LAYOUTS += [("dense", None, p, c, c) for p in (np.float32, np.float64) for c in (False, True)]


@pytest.mark.parametrize("layout, index_type, position_type, confidence, compressed", LAYOUTS)
def test_every_layout_reads_as_numpy_loads_it(tmp_path, layout, index_type, position_type, confidence, compressed):
    path = tmp_path / "pair.npz"
    if layout == "sparse":
        arrays = sparse_arrays(position_type, confidence)
        stored = dict(arrays)
        # -1 as an unsigned type's largest value cannot be stored: unsigned archives match every
        # keypoint they list.
        if not np.issubdtype(index_type, np.signedinteger):
            keep = stored["matches"] >= 0
            for name in ("keypoints0", "matches", "match_confidence"):
                if name in stored:
                    stored[name] = stored[name][keep]
        stored["matches"] = stored["matches"].astype(index_type)
        expected = (stored["keypoints0"], stored["keypoints1"], stored["matches"], stored.get("match_confidence"))
    else:
        random = np.random.default_rng(5)
        k = 90
        stored = {"mkpts0": (random.random((k, 2)) * 640).astype(position_type),
                  "mkpts1": (random.random((k, 2)) * 480).astype(position_type)}
        stored["mkpts1"][10] = stored["mkpts1"][11]  # rows are independent keypoints
        if confidence:
            stored["mconf"] = random.random(k).astype(position_type)
        expected = (stored["mkpts0"], stored["mkpts1"], np.arange(k), stored.get("mconf"))
    save(path, stored, compressed)
    read = features.read_matches(path)
    assert sorted(read) == ["confidence", "keypoints0", "keypoints1", "matches"]
    for name, want in zip(("keypoints0", "keypoints1", "matches"), expected):
        assert read[name].dtype == (np.int64 if name == "matches" else np.float64), name
        assert np.array_equal(read[name], want.astype(read[name].dtype)), name
    if expected[3] is None:
        assert read["confidence"] is None
    else:
        assert read["confidence"].dtype == np.float64
        assert np.array_equal(read["confidence"], expected[3].astype(np.float64))


def test_columns_beyond_x_and_y_are_not_read(tmp_path):
    arrays = sparse_arrays(np.float32, True, extra_column=True)
    save(tmp_path / "pair.npz", arrays, False)
    read = features.read_matches(tmp_path / "pair.npz")
    assert np.array_equal(read["keypoints0"], arrays["keypoints0"][:, :2].astype(np.float64))


def fault(case):
    """The arrays of an archive that is refused, and the reason given."""
    a = {"keypoints0": np.zeros((5, 2)), "keypoints1": np.zeros((4, 2)), "matches": np.array([1, -1, 3, 0, -1])}
    d = {"mkpts0": np.zeros((3, 2), np.float32), "mkpts1": np.zeros((3, 2), np.float32)}
    both = ("a sparse matcher's arrays (keypoints0, keypoints1, matches)", "a dense matcher's (mkpts0, mkpts1)")
    table = {
        "both layouts": ({**a, "mkpts0": d["mkpts0"]}, f"it holds both {both[0]} and {both[1]}"),
        "neither": ({"keypoints": np.zeros((3, 2))}, f"it holds neither {both[0]} nor {both[1]}"),
        "no matches": ({"keypoints0": a["keypoints0"], "keypoints1": a["keypoints1"]}, "no array matches.npy"),
        "no mkpts1": ({"mkpts0": d["mkpts0"]}, "no array mkpts1.npy"),
        "integer keypoints": ({**a, "keypoints0": np.zeros((5, 2), np.int32)},
                              "keypoints0 must be float with at least two columns, x and y"),
        "one column": ({**a, "keypoints1": np.zeros((4, 1))},
                       "keypoints1 must be float with at least two columns, x and y"),
        "flat keypoints": ({**a, "keypoints0": np.zeros(10)},
                           "keypoints0 must be float with at least two columns, x and y"),
        "three dimensions": ({**a, "keypoints0": np.zeros((5, 2, 1))},
                             "keypoints0.npy: an array of 3 dimensions, not 1 or 2"),
        "Fortran order": ({**a, "keypoints0": np.asfortranarray(np.zeros((5, 3)))},
                          "keypoints0.npy: an array in Fortran order"),
        "not finite": ({**a, "keypoints1": np.array([[0, 0], [1, np.inf], [2, 2], [3, 3]], float)},
                       "keypoints1 hold a value that is not a finite number"),
        "float matches": ({**a, "matches": a["matches"].astype(float)}, "matches must be integers of one dimension"),
        "matches of two dimensions": ({**a, "matches": a["matches"][:, None]},
                                      "matches must be integers of one dimension"),
        "bool matches": ({**a, "matches": a["matches"] > 0},
                         "matches.npy: an array of a type other than float32, float64 or integers"),
        "big-endian matches": ({**a, "matches": a["matches"].astype(">i8")},
                               "matches.npy: an array of a type other than float32, float64 or integers"),
        "fewer matches": ({**a, "matches": a["matches"][:4]}, "5 keypoints0 but 4 matches"),
        "other negative": ({**a, "matches": np.array([1, -2, 3, 0, -1])},
                           "matches[1] is -2, neither -1 nor an index into the 4 keypoints1"),
        "beyond keypoints1": ({**a, "matches": np.array([1, -1, 4, 0, -1], np.int8)},
                              "matches[2] is 4, neither -1 nor an index into the 4 keypoints1"),
        "beyond a long": ({**a, "matches": np.array([2**63, 0, 1, 2, 3], np.uint64)},
                          "matches[0] is neither -1 nor an index into the 4 keypoints1"),
        "matched twice": ({**a, "matches": np.array([1, -1, 3, 1, -1])},
                          "matches[0] and matches[3] both match keypoints1[1]"),
        "integer confidence": ({**a, "match_confidence": np.ones(5, np.int64)},
                               "match_confidence must be float of one dimension"),
        "short confidence": ({**a, "match_confidence": np.ones(4)}, "5 keypoints0 but 4 match_confidence"),
        "nan confidence": ({**a, "match_confidence": np.array([1, 1, np.nan, 1, 1])},
                           "match_confidence hold a value that is not a finite number"),
        "dense lengths": ({**d, "mkpts1": np.zeros((2, 2), np.float32)}, "3 mkpts0 but 2 mkpts1"),
        "dense confidence": ({**d, "mconf": np.array([0.5, np.inf, 1])},
                             "mconf hold a value that is not a finite number"),
        "too many keypoints": ({**a, "keypoints1": np.zeros((2**24 + 1, 2), np.float32)},
                               f"more than {2**24} keypoints1"),
    }
    return table[case]


FAULTS = ["both layouts", "neither", "no matches", "no mkpts1", "integer keypoints", "one column", "flat keypoints",
          "three dimensions", "Fortran order", "not finite", "float matches", "matches of two dimensions",
          "bool matches", "big-endian matches", "fewer matches", "other negative", "beyond keypoints1",
          "beyond a long", "matched twice", "integer confidence", "short confidence", "nan confidence",
          "dense lengths", "dense confidence", "too many keypoints"]


@pytest.mark.parametrize("case", FAULTS)
def test_other_archives_are_refused_with_one_line_naming_the_file(tmp_path, case):
    arrays, reason = fault(case)
    path = tmp_path / "pair.npz"
    save(path, arrays, case == "too many keypoints")
    with pytest.raises(ValueError) as raised:
        features.read_matches(path)
    assert str(raised.value) == f"read_matches: couldn't load match archive {path}: {reason}"


def test_files_that_are_no_archive_are_refused_without_waiting(tmp_path):
    save(tmp_path / "pair.npz", fault("fewer matches")[0], False)
    (tmp_path / "cut.npz").write_bytes((tmp_path / "pair.npz").read_bytes()[:-1])
    (tmp_path / "text.npz").write_text("keypoints0\n")
    os.mkfifo(tmp_path / "fifo.npz")
    cases = [("missing.npz", OSError, "couldn't open it"), ("cut.npz", ValueError, "the archive's end record is cut short"),
             ("text.npz", ValueError, "not a zip archive"), ("fifo.npz", ValueError, "not a regular file"),
             (".", ValueError, "not a regular file")]
    for name, error, reason in cases:
        path = tmp_path / name
        with pytest.raises(error) as raised:
            features.read_matches(path)
        assert str(raised.value) == f"read_matches: couldn't load match archive {path}: {reason}", name
