# A pair list judged from a matcher's own matches, read from the numpy archives of matching
# scripts (named by {stem0} and {stem1}) or from a localisation toolbox's HDF5 files (named by the
# listed paths): the pose evaluate --pairs reports is the one estimate_pose finds from those
# matches with the pair's seed, measured against the listed pose.
import csv
import io
import math
import subprocess

import numpy as np
import pytest

import features
from conftest import DATA, PROGRAM


def pair_seed(name0, name1):
    """The 64-bit FNV-1a hash of "NAME0 NAME1", the seed evaluate draws a pair's samples with."""
    h = 0xCBF29CE484222325
    for byte in f"{name0} {name1}".encode():
        h = ((h ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def degrees(c):
    return math.degrees(math.acos(max(-1.0, min(1.0, c))))


@pytest.fixture
def scene(tmp_path):
    done = subprocess.run([PROGRAM, "makeScene", tmp_path / "scene", DATA / "coffee" / "img1.ppm", "--views", "3",
                           "--width", "320", "--height", "240", "--samples", "1"], capture_output=True, text=True)
    assert done.returncode == 0, done.stdout
    return tmp_path


def test_the_pose_of_given_matches_is_estimate_poses_of_them(scene):
    lines = [l.split() for l in (scene / "scene" / "pairs.txt").read_text().splitlines() if not l.startswith("#")]
    first = features.detect(scene / "scene" / "img1.ppm", "harris")
    expected = {}
    given = {}
    for fields in lines:
        name0, name1 = fields[:2]
        numbers = np.array(fields[2:], dtype=np.float64)
        K0, K1, R, t = numbers[:9].reshape(3, 3), numbers[9:18].reshape(3, 3), numbers[18:27].reshape(3, 3), numbers[27:]
        second = features.detect(scene / "scene" / name1, "harris")
        _, j, score = features.match(first, second, "ratio")
        # One-to-one, as matchers give them: the first match that reaches a keypoint keeps it.
        kept = np.full(len(j), -1, dtype=np.int64)
        taken = set()
        for i in range(len(j)):
            if j[i] >= 0 and score[i] < 0.8 and j[i] not in taken:
                kept[i] = j[i]
                taken.add(int(j[i]))
        np.savez(scene / f"{name0[:-4]}_{name1[:-4]}_matches.npz", keypoints0=first.xy.astype(np.float32),
                 keypoints1=second.xy, matches=kept)
        given[name1] = (second.xy, kept)
        pick = kept >= 0
        R_est, t_est, inliers = features.estimate_pose(first.xy[pick], second.xy[kept[pick]], K0, K1, 0.5,
                                                       seed=pair_seed(name0, name1))
        rotation = degrees((np.sum(R_est * R) - 1) / 2)
        e = degrees(np.dot(t_est, t) / (np.linalg.norm(t_est) * np.linalg.norm(t)))
        expected[f"{name0} {name1}"] = (int(pick.sum()), int(inliers.sum()), rotation, min(e, 180 - e))
    sources = [f"matches:{scene}/{{stem0}}_{{stem1}}_matches.npz"]
    h5py = None
    try:
        import h5py
    except ImportError:
        pass
    if h5py is not None:
        with h5py.File(scene / "features.h5", "w") as f, h5py.File(scene / "matches.h5", "w") as m:
            f.create_dataset("img1.ppm/keypoints", data=first.xy)
            for name1, (xy, kept) in given.items():
                f.create_dataset(f"{name1}/keypoints", data=xy)
                m.create_dataset(f"img1.ppm/{name1}/matches0", data=kept)
        sources.append(f"h5:{scene}/features.h5,{scene}/matches.h5")
    done = subprocess.run([PROGRAM, "evaluate", scene / "scene", "--pairs", scene / "scene" / "pairs.txt",
                           *[a for s in sources for a in ("--features", s)], "--csv", scene / "rows.csv"],
                          capture_output=True, text=True)
    assert done.returncode == 0 and done.stderr == "", done.stdout
    rows = list(csv.DictReader(io.StringIO((scene / "rows.csv").read_text())))
    assert len(rows) == 2 * len(sources)
    for row in rows:
        matched, inliers, rotation, translation = expected[row["sequence"]]
        assert int(row["matched"]) == matched and int(row["pose_inliers"]) == inliers
        assert float(row["rotation_error"]) == pytest.approx(rotation, abs=1e-6)
        assert float(row["translation_error"]) == pytest.approx(translation, abs=1e-6)
        assert float(row["pose_error"]) < 10
