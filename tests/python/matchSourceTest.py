# evaluate's match sources judge a matcher's own keypoints and matches: matches:PATTERN reads the
# numpy archives of matching scripts, h5:FEATURES,MATCHES the HDF5 files of localisation
# toolboxes. The same keypoints and matches give the same rows either way, the keypoints'
# measures are a feature source's of the same points, and the matches' measures are those worked
# out by hand.
import csv
import io
import math
import shutil
import subprocess

import numpy as np
import pytest

from conftest import DATA, PROGRAM

# Matches of image 1's keypoints at these reprojection errors (pixels), then keypoints left unmatched.
ERRORS = [0.5] * 10 + [2.5] * 10 + [7.0] * 10
UNMATCHED = 10


def project(H, xy):
    p = np.c_[xy, np.ones(len(xy))] @ H.T
    return p[:, :2] / p[:, 2:]


def pair_result(folder, n, seed):
    """Keypoints of image 1 in the middle of the picture, their matches in image n moved along x by
    ERRORS, more keypoints in image n, and a confidence per match."""
    rng = np.random.default_rng(seed)
    H = np.loadtxt(folder / f"H1to{n}p")
    k0 = np.round(rng.uniform([150, 100], [450, 300], size=(len(ERRORS) + UNMATCHED, 2)))
    k1 = np.r_[project(H, k0[: len(ERRORS)]) + np.c_[ERRORS, np.zeros(len(ERRORS))],
               np.round(rng.uniform([0, 0], [599, 399], size=(15, 2)))]
    order = rng.permutation(len(k1))
    k1 = k1[order]
    where = np.argsort(order)
    matches = np.r_[where[: len(ERRORS)], -np.ones(UNMATCHED, dtype=np.int64)].astype(np.int64)
    confidence = np.r_[np.linspace(1.0, 0.1, len(ERRORS)), np.zeros(UNMATCHED)]
    return k0, k1, matches, confidence


@pytest.fixture
def dataset(tmp_path):
    folder = tmp_path / "data" / "coffee"
    folder.mkdir(parents=True)
    for name in ("img1.ppm", "img2.ppm", "img3.ppm", "H1to2p", "H1to3p"):
        shutil.copy(DATA / "coffee" / name, folder / name)
    results = {n: pair_result(folder, n, n) for n in (2, 3)}
    for n, (k0, k1, matches, confidence) in results.items():
        np.savez(tmp_path / f"1_{n}_matches.npz", keypoints0=k0.astype(np.float32), keypoints1=k1,
                 matches=matches.astype(np.int32), match_confidence=confidence.astype(np.float32))
        np.savez_compressed(tmp_path / f"bare_{n}.npz", keypoints0=k0, keypoints1=k1, matches=matches)
    return tmp_path, results


def evaluate(root, *sources, status=0):
    done = subprocess.run([PROGRAM, "evaluate", root / "data", "--csv", root / "rows.csv",
                           *[a for s in sources for a in ("--features", s)]],
                          cwd=root, capture_output=True, text=True)
    assert done.returncode == status, done.stdout
    assert done.stderr == ""
    if status != 0:
        return done.stdout, []
    return done.stdout, list(csv.DictReader(io.StringIO((root / "rows.csv").read_text())))


def test_given_matches_are_measured_as_worked_out(dataset):
    root, results = dataset
    _, rows = evaluate(root, f"matches:{root}/1_{{n}}_matches.npz", f"matches:{root}/bare_{{n}}.npz")
    assert len(rows) == 4
    for row in rows:
        assert int(row["n1"]) == len(ERRORS) + UNMATCHED and int(row["n2"]) == len(ERRORS) + 15
        # The share of the 30 given matches within each threshold, counted in `mutual`.
        assert int(row["mutual"]) == len(ERRORS)
        expected = [sum(e <= t for e in ERRORS) / len(ERRORS) for t in range(1, 11)]
        assert [float(row[f"mma{t}"]) for t in range(1, 11)] == pytest.approx(expected, abs=5e-7)
        # Within the 5-pixel radius: the 20 matches at 0.5 and 2.5 pixels, one-to-one.
        assert int(row["matched"]) == 20
        common = min(int(row["common1"]), int(row["common2"]))
        assert float(row["matching_score"]) == pytest.approx(20 / common, abs=5e-7)
        # The estimate is made from the given matches: found, the least-squares fit too.
        assert math.isfinite(float(row["homography_error"])) and math.isfinite(float(row["homography_dlt_error"]))
    scored, bare = rows[:2], rows[2:]
    assert all(0 <= float(r["auc"]) <= 1 for r in scored)
    assert all(math.isnan(float(r["auc"])) for r in bare)
    # Everything else the confidences do not decide is the same.
    for a, b in zip(scored, bare):
        assert {k: v for k, v in a.items() if k not in ("features", "auc")} == \
               {k: v for k, v in b.items() if k not in ("features", "auc")}


def test_keypoint_measures_equal_a_feature_source_of_the_same_points(dataset):
    root, results = dataset
    folder = root / "data" / "coffee"
    k0 = results[2][0]
    for n, points in ((1, k0), (2, results[2][1]), (3, results[3][1])):
        if n == 3:
            points = np.r_[results[3][0][:0], points]
        lines = [str(len(points))]
        for i, (x, y) in enumerate(np.round(points).astype(int)):
            lines += ["2", str(i + 1), f"{x} {y}", "0", "1", "0.5"]
        (folder / f"img{n}.f").write_text("\n".join(lines) + "\n")
    # Image 1's keypoints are the same in both pairs' archives only when the matcher keeps them:
    # measure pair (1, 2), whose archive holds img1.f's points, with whole-pixel keypoints.
    k0, k1, matches, confidence = results[2]
    np.savez(root / "whole_2.npz", keypoints0=k0, keypoints1=np.round(k1), matches=matches)
    np.savez(root / "whole_3.npz", keypoints0=results[3][0], keypoints1=np.round(results[3][1]),
             matches=results[3][2])
    _, rows = evaluate(root, f"features:{folder}/img{{n}}.f", f"matches:{root}/whole_{{n}}.npz")
    by_source = [r for r in rows if r["view"] == "2"]
    keys = ("n1", "n2", "common1", "common2", "correspondences", "repeatability")
    assert [by_source[0][k] for k in keys] == [by_source[1][k] for k in keys]


def test_hdf5_files_give_the_rows_of_the_archives(dataset):
    h5py = pytest.importorskip("h5py")
    root, results = dataset
    with h5py.File(root / "features.h5", "w") as f, h5py.File(root / "matches.h5", "w") as m:
        for n, (k0, k1, matches, confidence) in results.items():
            # Image 1's keypoints differ per pair in these results: each pair names its own copy.
            f.create_dataset(f"coffee/img1-for-{n}.ppm/keypoints", data=k0)
            f.create_dataset(f"coffee/img{n}.ppm/keypoints", data=k1)
            m.create_dataset(f"coffee-img1-for-{n}.ppm/coffee-img{n}.ppm/matches0", data=matches)
            m.create_dataset(f"coffee-img1-for-{n}.ppm/coffee-img{n}.ppm/matching_scores0", data=confidence)
    # The toolbox names image 1 once per sequence: give it the pair (1, 2)'s keypoints and check
    # that pair, whose rows must equal the archive's.
    with h5py.File(root / "features.h5", "a") as f:
        f.create_dataset("coffee/img1.ppm/keypoints", data=results[2][0])
    with h5py.File(root / "matches.h5", "a") as m:
        k0, k1, matches, confidence = results[2]
        m.create_dataset("coffee-img1.ppm/coffee-img2.ppm/matches0", data=matches)
        m.create_dataset("coffee-img1.ppm/coffee-img2.ppm/matching_scores0", data=confidence)
        k0, k1, matches, confidence = results[3]
        m.create_dataset("coffee-img1.ppm/coffee-img3.ppm/matches0", data=np.full(len(results[2][0]), -1))
    _, rows = evaluate(root, f"matches:{root}/1_{{n}}_matches.npz", f"h5:{root}/features.h5,{root}/matches.h5")
    archive, hdf5 = [r for r in rows if r["view"] == "2"]
    assert {k: v for k, v in archive.items() if k != "features"} == {k: v for k, v in hdf5.items() if k != "features"}


@pytest.mark.parametrize("write, message", [
    (lambda path: path.write_bytes(b"not an archive"), "couldn't load match archive"),
    (lambda path: np.savez(path, keypoints0=np.zeros((3, 2)), keypoints1=np.zeros((2, 2)),
                           matches=np.array([0, 5, -1])), "couldn't load match archive"),
    (lambda path: None, "couldn't load match archive"),
])
def test_a_bad_archive_skips_its_sequence_with_one_line(dataset, write, message):
    root, _ = dataset
    write(root / "bad_3.npz")
    shutil.copy(root / "1_2_matches.npz", root / "bad_2.npz")
    out, _ = evaluate(root, f"matches:{root}/bad_{{n}}.npz", status=255)
    line = out.splitlines()[0]
    assert line.startswith("skipped sequence coffee: " + message) and "bad_3.npz" in line


def test_pairs_without_matches_in_hdf5_are_matched_as_a_feature_source_is(dataset):
    h5py = pytest.importorskip("h5py")
    root, _ = dataset
    folder = root / "data" / "coffee"
    rng = np.random.default_rng(3)
    with h5py.File(root / "features.h5", "w") as f:
        for n in (1, 2, 3):
            xy = rng.uniform(0, 399, size=(200, 2))
            descriptors = rng.integers(0, 256, size=(200, 32)).astype(np.uint8)
            np.savez(folder / f"img{n}.npz", keypoints=xy, descriptors=descriptors)
            f.create_dataset(f"coffee/img{n}.ppm/keypoints", data=xy)
            f.create_dataset(f"coffee/img{n}.ppm/descriptors", data=descriptors.T)
    with h5py.File(root / "matches.h5", "w") as m:
        m.create_group("other-a.ppm/other-b.ppm")
    _, rows = evaluate(root, "npz:{dir}/img{n}.npz", f"h5:{root}/features.h5,{root}/matches.h5")
    archive = [{k: v for k, v in r.items() if k != "features"} for r in rows if r["features"].startswith("npz")]
    hdf5 = [{k: v for k, v in r.items() if k != "features"} for r in rows if r["features"].startswith("h5")]
    assert len(archive) == 2 and archive == hdf5


def test_every_thread_count_writes_the_same_bytes(dataset):
    root, _ = dataset
    texts = []
    for threads in ("1", "2", "5"):
        done = subprocess.run([PROGRAM, "evaluate", root / "data", "--threads", threads, "--json", root / "rows.json",
                               "--features", f"matches:{root}/1_{{n}}_matches.npz", "--features", "harris"],
                              cwd=root, capture_output=True, text=True)
        assert done.returncode == 0, done.stdout
        texts.append((done.stdout, (root / "rows.json").read_text()))
    assert texts[0] == texts[1] == texts[2]


def test_hpatches_sequences_take_match_sources_too(tmp_path):
    h5py = pytest.importorskip("h5py")
    folder = tmp_path / "data" / "v_coffee"
    folder.mkdir(parents=True)
    for n in (1, 2, 3):
        shutil.copy(DATA / "coffee" / f"img{n}.ppm", folder / f"{n}.ppm")
    for n in (2, 3):
        shutil.copy(DATA / "coffee" / f"H1to{n}p", folder / f"H_1_{n}")
    with h5py.File(tmp_path / "features.h5", "w") as f, h5py.File(tmp_path / "matches.h5", "w") as m:
        # The toolbox's features file holds image 1 once: both pairs share its keypoints.
        first = np.round(np.random.default_rng(5).uniform([150, 100], [450, 300], size=(30, 2)))
        f.create_dataset("v_coffee/1.ppm/keypoints", data=first)
        for n in (2, 3):
            second = project(np.loadtxt(folder / f"H_1_{n}"), first)
            np.savez(tmp_path / f"m_{n}.npz", keypoints0=first, keypoints1=second, matches=np.arange(30))
            f.create_dataset(f"v_coffee/{n}.ppm/keypoints", data=second)
            m.create_dataset(f"v_coffee-1.ppm/v_coffee-{n}.ppm/matches0", data=np.arange(30))
    _, rows = evaluate(tmp_path, f"matches:{tmp_path}/m_{{n}}.npz", f"h5:{tmp_path}/features.h5,{tmp_path}/matches.h5")
    assert [(r["sequence"], r["view"]) for r in rows] == [("v_coffee", "2"), ("v_coffee", "3")] * 2
    # Every match lands on its truth: all within a pixel.
    assert all(float(r["mma1"]) == 1 for r in rows)
    archive, hdf5 = rows[0], rows[2]
    assert {k: v for k, v in archive.items() if k != "features"} == {k: v for k, v in hdf5.items() if k != "features"}
