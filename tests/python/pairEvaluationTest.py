# evaluate_pairs gives evaluate --pairs' CSV rows and JSON summaries, to the last printed digit,
# and fails as the command does.
import csv
import io
import json
import math
import sys
import threading
import time
import types

import numpy as np
import pytest

import features
from conftest import DATA

SOURCES = ["harris", "oriented-patches"]


def as_csv(row):
    """A row as evaluate writes its fields: counts as digits, reals as "%.6f"."""
    return {k: v if isinstance(v, str) else str(v) if isinstance(v, (int, np.integer)) else "%.6f" % v
            for k, v in row.items()}


def csv_rows(path):
    return list(csv.DictReader(io.StringIO(path.read_text())))


def source_options(sources):
    return [a for s in sources for a in ("--features", s)]


@pytest.fixture
def scene(tmp_path, run):
    """A four-view set of makeScene: img1.ppm .. img4.ppm and pairs.txt with the pairs (1, k)."""
    run("makeScene", tmp_path / "scene", DATA / "coffee" / "img1.ppm", "--views", 4)
    return tmp_path / "scene"


@pytest.mark.parametrize("threads,shard", [(1, None), (np.int64(3), None), (2, (np.int64(1), 2))])
def test_rows_and_summaries_are_the_commands(tmp_path, run, scene, threads, shard):
    pairs = scene / "pairs.txt"
    sharded = ["--shard", "%d/%d" % shard] if shard else []
    run("evaluate", scene, "--pairs", pairs, *source_options(SOURCES), "--threads", threads, *sharded,
        "--csv", "out.csv", "--json", "out.json")
    expected = csv_rows(tmp_path / "out.csv")
    rows, summaries = features.evaluate_pairs(scene, pairs, SOURCES, threads=threads, shard=shard, summaries=True)
    assert len(rows) == (2 if shard else 6) and rows[0]["sequence"] == ("img1.ppm img3.ppm" if shard else
                                                                         "img1.ppm img2.ppm")
    assert [as_csv(r) for r in rows] == expected
    assert list(rows[0])[-7:] == ["rotation_error", "translation_error", "pose_error", "pose_inliers",
                                  "epipolar_precision1e-4", "epipolar_precision5e-4", "epipolar_precision1e-3"]
    said = json.loads((tmp_path / "out.json").read_text())["summaries"]
    assert [list(s) for s in summaries] == [list(s) for s in said] and len(said) == 2
    for mine, theirs in zip(summaries, said):
        for key, value in mine.items():
            if isinstance(value, float):
                # The JSON file writes "%.6f" of each; a number that is none as null.
                assert theirs[key] is None if math.isnan(value) else "%.6f" % value == "%.6f" % theirs[key], key
            else:
                assert value == theirs[key], key
    assert summaries[0]["features"] == "harris" and summaries[0]["pairs"] == len(rows) // 2
    assert 0 < summaries[0]["pose_auc5"] <= summaries[0]["pose_auc10"] <= summaries[0]["pose_auc20"] <= 1


def test_the_options_are_the_commands(tmp_path, run, scene):
    # Feature files named by the listed pictures, beside them.
    for n in (1, 2, 3, 4):
        run("computeFeatures", scene / f"img{n}.ppm", scene / f"img{n}.f", 2)
    sources = ["dummy", f"features:{scene}/{{name}}.f"]
    options = ["--match-type", 1, "--ratio", 0.7, "--ransac-iterations", 300, "--pose-threshold", 1.5,
               "--resize", "long:320", "--integer-positions"]
    run("evaluate", scene, "--pairs", scene / "pairs.txt", *source_options(sources), *options, "--csv", "out.csv")
    rows = features.evaluate_pairs(str(scene), scene / "pairs.txt", sources, matcher="nearest", ratio_threshold=0.7,
                                   ransac_iterations=300, pose_threshold=1.5, resize="long:320",
                                   integer_positions=True)
    assert [as_csv(r) for r in rows] == csv_rows(tmp_path / "out.csv") and len(rows) == 6
    # Without sources, harris, as the command.
    run("evaluate", scene, "--pairs", scene / "pairs.txt", "--csv", "harris.csv")
    assert [as_csv(r) for r in features.evaluate_pairs(scene, scene / "pairs.txt")] == csv_rows(tmp_path / "harris.csv")


def test_refused_lines_and_failed_pairs_raise_with_the_commands_lines(tmp_path, run, scene):
    listed = (scene / "pairs.txt").read_text().splitlines()
    (scene / "img5.ppm").write_bytes(b"P6\n600 400\n255\nshort")
    lines = listed + ["img1.ppm img2.ppm 1 2 3", listed[1].replace("img2.ppm", "img9.ppm"),
                      listed[1].replace("img2.ppm", "img5.ppm")]
    (scene / "bad.txt").write_text("".join(line + "\n" for line in lines))
    said = run("evaluate", scene, "--pairs", scene / "bad.txt", *source_options(SOURCES), "--csv", "out.csv",
               status=255)
    skipped = [line for line in said.splitlines() if line.startswith("skipped pair ")]
    assert [line.split(":")[0] for line in skipped] == ["skipped pair 5", "skipped pair 6", "skipped pair 7"]
    with pytest.raises(ValueError) as raised:
        features.evaluate_pairs(scene, scene / "bad.txt", SOURCES)
    assert str(raised.value) == "evaluate_pairs: " + "\n".join(skipped)
    rows = features.evaluate_pairs(scene, scene / "bad.txt", SOURCES, skip_failed=True)
    assert [as_csv(r) for r in rows] == csv_rows(tmp_path / "out.csv") and len(rows) == 6


def test_bad_inputs_raise_with_the_commands_words(tmp_path, run, scene):
    pairs = scene / "pairs.txt"
    (tmp_path / "comments.txt").write_text("# nothing\n\n")
    cases = [
        (OSError, [scene, tmp_path / "none.txt"], {}),
        (OSError, [pairs, pairs], {}),
        (ValueError, [scene, tmp_path / "comments.txt"], {}),
        (ValueError, [scene, pairs], {"sources": ["sift"]}),
        (ValueError, [scene, pairs], {"sources": ["features:{dir}/img{n}.f"]}),
        (ValueError, [scene, pairs], {"sources": ["dummy", "dummy"]}),
    ]
    for error, (dataset, listed), given in cases:
        said = run("evaluate", dataset, "--pairs", listed, *source_options(given.get("sources", [])),
                   status=255).split("\n")[0]
        with pytest.raises(error) as raised:
            features.evaluate_pairs(dataset, listed, **given)
        assert str(raised.value) == "evaluate_pairs: " + said
    for given, words in [({"sources": []}, "sources is empty"), ({"pose_threshold": 0}, "bad pose_threshold"),
                         ({"pose_threshold": float("inf")}, "bad pose_threshold"),
                         ({"ratio_threshold": -1}, "bad ratio_threshold"),
                         ({"ransac_iterations": 0}, "bad ransac_iterations"), ({"matcher": "best"}, "unknown matcher"),
                         ({"resize": "wide:3"}, "bad resize"), ({"threads": 0}, "bad threads"),
                         ({"threads": 2.0}, "bad threads"), ({"shard": (2, 2)}, "bad shard"),
                         ({"shard": (-1, 2)}, "bad shard"), ({"shard": "0/2"}, "bad shard"),
                         ({"shard": (0, 2, 4)}, "bad shard"), ({"shard": (0.0, 2)}, "bad shard")]:
        with pytest.raises(ValueError, match="^evaluate_pairs: " + words):
            features.evaluate_pairs(scene, pairs, **given)
    with pytest.raises(TypeError):
        features.evaluate_pairs(scene, pairs, "harris")
    with pytest.raises(TypeError):
        features.evaluate_pairs(scene, pairs, ["harris"], "ratio")  # the options are keywords


def test_a_dataframe_only_when_asked(scene, monkeypatch):
    fake = types.ModuleType("pandas")
    fake.DataFrame = lambda rows, columns: ("frame", rows, columns)
    monkeypatch.setitem(sys.modules, "pandas", fake)
    rows = features.evaluate_pairs(scene, scene / "pairs.txt")
    kind, framed, columns = features.evaluate_pairs(scene, scene / "pairs.txt", as_frame=True)
    assert kind == "frame" and [as_csv(r) for r in framed] == [as_csv(r) for r in rows] and list(rows[0]) == columns
    (_, _, _), summaries = features.evaluate_pairs(scene, scene / "pairs.txt", as_frame=True, summaries=True)
    assert [s["features"] for s in summaries] == ["harris"]
    monkeypatch.setitem(sys.modules, "pandas", None)  # import pandas raises ImportError
    with pytest.raises(ValueError, match="^evaluate_pairs: as_frame=True needs pandas"):
        features.evaluate_pairs(scene, scene / "pairs.txt", as_frame=True)


def test_a_real_dataframe_holds_the_rows(scene):
    pandas = pytest.importorskip("pandas")
    frame = features.evaluate_pairs(scene, scene / "pairs.txt", as_frame=True)
    rows = features.evaluate_pairs(scene, scene / "pairs.txt")
    assert isinstance(frame, pandas.DataFrame) and list(frame.columns) == list(rows[0])
    assert [as_csv(r) for r in frame.to_dict("records")] == [as_csv(r) for r in rows]


def test_this_thread_runs_while_pairs_are_evaluated(scene):
    ticks, span = [], []

    def work():
        begun = time.perf_counter()
        features.evaluate_pairs(scene, scene / "pairs.txt", SOURCES, threads=1)
        span.extend([begun, time.perf_counter()])

    worker = threading.Thread(target=work)
    worker.start()
    while worker.is_alive():
        ticks.append(time.perf_counter())
    worker.join()
    # A call holding the GIL would have stopped this thread until its end.
    quarter = (span[1] - span[0]) / 4
    assert any(span[0] + quarter < t < span[1] - quarter for t in ticks)
