# The pose benchmarks' scripts on two small rendered scenes: bench/makePoseSet.sh's combined pair
# list names every scene's pictures and evaluate reads it whole, and the OpenCV peer's ratio-test
# matches, written as archives, give evaluate the very matches and poses its key source gives.
import csv
import subprocess
import sys

import pytest

from conftest import DATA, PROGRAM, REPO

pytest.importorskip("cv2")


def script(*arguments):
    done = subprocess.run([*map(str, arguments)], capture_output=True, text=True)
    assert (done.returncode, done.stderr) == (0, ""), done.stdout
    return done.stdout


def test_the_pose_set_its_keys_and_the_peer_archives_read_whole(tmp_path):
    data, pairs = tmp_path / "data", tmp_path / "data" / "pairs.txt"
    made = script("bash", REPO / "bench" / "makePoseSet.sh", PROGRAM, data, 2, 5, 1, DATA / "coffee" / "img1.ppm")
    assert made.startswith("2 scenes, 10 pairs, rendered in ")
    names = [line.split()[:2] for line in pairs.read_text().splitlines()]
    assert names == [["scene%03d/img1.ppm" % s, "scene%03d/img%d.ppm" % (s, k)] for s in (1, 2) for k in range(2, 7)]

    script(sys.executable, REPO / "bench" / "sceneKeys.py", data, pairs)
    peer = script(sys.executable, REPO / "bench" / "posePeer.py", data, pairs, "--write-matches", tmp_path / "m")
    assert peer.startswith("pairs 10, failed 0, ")
    keys, given = "keys:%s/{name}.key" % data, "matches:%s/m/{name0}_{stem1}.npz" % tmp_path
    table = script(PROGRAM, "evaluate", data, "--pairs", pairs, "--features", keys, "--features", given,
                   "--csv", tmp_path / "rows.csv")
    assert "skipped" not in table
    with open(tmp_path / "rows.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    by_source = {source: [(r["sequence"], r["matched"], r["pose_error"]) for r in rows if r["features"] == source]
                 for source in (keys, given)}
    assert len(by_source[keys]) == 10
    assert by_source[given] == by_source[keys]
