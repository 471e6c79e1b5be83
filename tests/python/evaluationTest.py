# evaluate_pair and evaluate_dataset give evaluate's CSV rows and roc's curve, to the last printed digit.
import csv
import io
import shutil
import sys
import types

import numpy as np
import pytest

import features
from conftest import DATA

COFFEE = DATA / "coffee"
COUNTS = {"view", "n1", "n2", "common1", "common2", "correspondences", "matched", "mutual", "sequence_index"}


def csv_rows(text):
    return list(csv.DictReader(io.StringIO(text)))


def as_csv(row):
    """A row of numbers as evaluate writes its fields."""
    return {k: v if isinstance(v, str) else str(v) if k in COUNTS else "%.6f" % v for k, v in row.items()}


def settings_options(match, ratio, radius, integer=False):
    whole = ["--integer-positions"] if integer else []
    return ["--match-type", {"nearest": 1, "ratio": 2}[match], "--ratio", ratio, "--radius", radius, *whole]


SETTINGS = [("ratio", 0.8, 5.0, False), ("nearest", 0.8, 5.0, False), ("ratio", 0.6, 2.5, False),
            ("ratio", 0.8, 5.0, True)]


@pytest.mark.parametrize("match,ratio,radius,integer", SETTINGS)
def test_evaluate_pair_gives_evaluates_csv_rows(tmp_path, run, match, ratio, radius, integer):
    kinds = ["harris", "oriented-patches"]
    run("evaluate", COFFEE, *[a for k in kinds for a in ("--features", k)],
        *settings_options(match, ratio, radius, integer), "--csv", "out.csv", "--threads", 2)
    rows = csv_rows((tmp_path / "out.csv").read_text())
    assert len(rows) == 10
    images = {n: features.read_image(COFFEE / f"img{n}.ppm") for n in range(1, 7)}
    for kind in kinds:
        found = {n: features.detect(image, kind) for n, image in images.items()}
        for row in [r for r in rows if r["features"] == kind]:
            k = int(row["view"])
            # Sizes taken from the images themselves.
            measures = features.evaluate_pair(found[1], found[k], COFFEE / f"H1to{k}p", images[1], images[k],
                                              matcher=match, ratio_threshold=ratio, radius=radius,
                                              integer_positions=integer, sequence=row["sequence"], view=k)
            roc = measures.pop("roc")
            estimate = measures.pop("homography")
            assert (estimate is None) == (float(row["homography_error"]) == float("inf"))
            assert estimate is None or (estimate.shape == (3, 3) and estimate[2, 2] == 1.0)
            expected = {c: v for c, v in row.items() if c not in ("features", "sequence", "view", "sequence_index")}
            assert as_csv(measures) == expected, (kind, k)
            assert list(measures) == list(expected)
            assert len(roc) == 3 and all(len(a) == 102 for a in roc)


@pytest.mark.parametrize("match", ["nearest", "ratio"])
def test_the_roc_curve_is_rocs_file(tmp_path, run, match):
    number = {"nearest": 1, "ratio": 2}[match]
    for n in (1, 3):
        run("computeFeatures", COFFEE / f"img{n}.ppm", f"{n}.f", 2)
    run("roc", "1.f", "3.f", COFFEE / "H1to3p", number, "out.roc", "out.auc")
    first, second = features.load_features(tmp_path / "1.f"), features.load_features(tmp_path / "3.f")
    H = np.loadtxt(COFFEE / "H1to3p")
    measures = features.evaluate_pair(first, second, H, (400, 600), (400, 600), matcher=match)
    lines = ["%f\t%f\t%f" % point for point in zip(*measures["roc"])]
    assert (tmp_path / "out.roc").read_text() == "Threshold\tFP Rate\tTP Rate\n" + "".join(l + "\n" for l in lines)
    assert (tmp_path / "out.auc").read_text() == "%f\n" % measures["auc"]


@pytest.fixture
def dataset(tmp_path):
    """Two sequences: coffee with its feature files, and a copy of its first three views."""
    root = tmp_path / "set"
    shutil.copytree(COFFEE, root / "a")
    (root / "b").mkdir()
    for name in ["img1.ppm", "img2.ppm", "img3.ppm", "H1to2p", "H1to3p", "img1.f", "img2.f", "img3.f"]:
        shutil.copy(COFFEE / name, root / "b" / name)
    return root


@pytest.mark.parametrize("threads", [1, np.int64(2)])
def test_evaluate_dataset_gives_evaluates_csv(tmp_path, run, dataset, threads):
    sources = ["oriented-patches", "features:{dir}/img{n}.f"]
    run("evaluate", dataset, *[a for s in sources for a in ("--features", s)], "--csv", "out.csv")
    expected = csv_rows((tmp_path / "out.csv").read_text())
    rows = features.evaluate_dataset(dataset, sources, threads=threads)
    assert isinstance(rows, list) and len(rows) == 14
    assert [as_csv(r) for r in rows] == expected


def test_evaluate_dataset_takes_the_protocol_options(tmp_path, run, dataset):
    sources = ["harris", "features:{dir}/img{n}.f"]
    options = ["--ransac-threshold", "0.5,1,3", "--resize", "long:300", "--exclude", "a", "--corners", "edges"]
    run("evaluate", dataset, *[a for s in sources for a in ("--features", s)], *options, "--csv", "out.csv")
    expected = csv_rows((tmp_path / "out.csv").read_text())
    rows = features.evaluate_dataset(dataset, sources, ransac_threshold=[0.5, 1, np.float64(3)], resize="long:300",
                                     exclude=["a"], corners="edges")
    assert len(rows) == 4 and list(rows[0])[-5:] == list(expected[0])[-5:] == [
        "homography_error_t3", "homography_accuracy1_t3", "homography_accuracy3_t3", "homography_accuracy5_t3",
        "homography_accuracy10_t3"]
    assert [as_csv(r) for r in rows] == expected
    said = run("evaluate", dataset, "--exclude", "zz", status=255).split("\n")[0]
    with pytest.raises(ValueError) as raised:
        features.evaluate_dataset(dataset, exclude=["zz"])
    assert str(raised.value) == "evaluate_dataset: " + said
    for given, words in [({"ransac_threshold": [1, 1]}, "bad ransac_threshold"),
                         ({"ransac_threshold": []}, "bad ransac_threshold"),
                         ({"ransac_threshold": "3"}, "bad ransac_threshold"),
                         ({"ransac_threshold": [0]}, "bad ransac_threshold"),
                         ({"resize": "wide:3"}, "bad resize"), ({"resize": 480}, "bad resize"),
                         ({"corners": "middle"}, "bad corners middle"), ({"exclude": [""]}, "bad exclude")]:
        with pytest.raises(ValueError, match="^evaluate_dataset: " + words):
            features.evaluate_dataset(dataset, **given)


def test_evaluate_dataset_gives_a_dataframe_only_when_asked(dataset, monkeypatch):
    fake = types.ModuleType("pandas")
    fake.DataFrame = lambda rows, columns: ("frame", rows, columns)
    monkeypatch.setitem(sys.modules, "pandas", fake)
    rows = features.evaluate_dataset(dataset / "b", ["harris"])
    assert isinstance(rows, list) and len(rows) == 2
    kind, framed, columns = features.evaluate_dataset(dataset / "b", ["harris"], as_frame=True)
    assert kind == "frame" and framed == rows and list(rows[0]) == columns and columns[:3] == ["features", "sequence", "view"]
    monkeypatch.setitem(sys.modules, "pandas", None)  # import pandas raises ImportError
    with pytest.raises(ValueError, match="^evaluate_dataset: as_frame=True needs pandas"):
        features.evaluate_dataset(dataset / "b", ["harris"], as_frame=True)


def test_a_real_dataframe_holds_the_rows(dataset):
    pandas = pytest.importorskip("pandas")
    frame = features.evaluate_dataset(dataset / "b", ["harris"], as_frame=True)
    assert isinstance(frame, pandas.DataFrame)
    assert frame.to_dict("records") == features.evaluate_dataset(dataset / "b", ["harris"])


def test_failures_raise_with_evaluates_words(tmp_path, run, dataset):
    (dataset / "b" / "H1to3p").write_text("1 0 0\n")
    said = run("evaluate", dataset, "--csv", "out.csv", status=255).split("\n")[0]
    with pytest.raises(ValueError) as raised:
        features.evaluate_dataset(dataset)
    assert str(raised.value) == "evaluate_dataset: " + said
    assert said == f"skipped sequence b: couldn't read nine numbers from homography file {dataset}/b/H1to3p"
    # Left out, as the command leaves it out of its CSV.
    rows = features.evaluate_dataset(dataset, skip_failed=True)
    assert [as_csv(r) for r in rows] == csv_rows((tmp_path / "out.csv").read_text())

    (tmp_path / "empty").mkdir()
    cases = [
        (lambda: features.evaluate_dataset(tmp_path / "none"), OSError, ["evaluate", tmp_path / "none"]),
        (lambda: features.evaluate_dataset(dataset, ["sift"]), ValueError, ["evaluate", dataset, "--features", "sift"]),
        (lambda: features.evaluate_dataset(tmp_path / "out.csv"), OSError, ["evaluate", tmp_path / "out.csv"]),
        (lambda: features.evaluate_dataset(tmp_path / "empty"), ValueError, ["evaluate", tmp_path / "empty"]),
        (lambda: features.evaluate_dataset(dataset, ["dummy", "dummy"]), ValueError,
         ["evaluate", dataset, "--features", "dummy", "--features", "dummy"]),
    ]
    for call, error, command in cases:
        said = run(*command, status=255).split("\n")[0]
        with pytest.raises(error) as raised:
            call()
        assert str(raised.value) == "evaluate_dataset: " + said

    f = features.load_features(COFFEE / "img1.f")
    for H, error, words in [
        (tmp_path / "missing", OSError, "couldn't open homography file"),
        (dataset / "b" / "H1to3p", ValueError, "couldn't read nine numbers from homography file"),
        (np.eye(2), ValueError, "3 x 3"),
    ]:
        with pytest.raises(error, match=words):
            features.evaluate_pair(f, f, H, (400, 600), (400, 600))
    for shape in [(0, 600), (400, 600, 3), np.zeros(5)]:
        with pytest.raises(ValueError, match=r"^evaluate_pair: shape1 must be \(height, width\)"):
            features.evaluate_pair(f, f, np.eye(3), shape, (400, 600))

    # Descriptors that matching cannot compare leave their sequence out, as the command does.
    (dataset / "b" / "H1to3p").write_bytes((COFFEE / "H1to3p").read_bytes())
    wider = features.load_features(COFFEE / "img3.f")
    features.save_features(dataset / "b" / "img3.f", features.Features(wider.xy, np.zeros((len(wider), 2))))
    sources = ["features:{dir}/img{n}.f"]
    said = run("evaluate", dataset, "--features", sources[0], "--csv", "lengths.csv", status=255).split("\n")[0]
    assert said == f"skipped sequence b: view 1 has descriptors of length {wider.descriptors.shape[1]}, view 3 of length 2"
    with pytest.raises(ValueError) as raised:
        features.evaluate_dataset(dataset, sources)
    assert str(raised.value) == "evaluate_dataset: " + said
    rows = features.evaluate_dataset(dataset, sources, skip_failed=True)
    assert [as_csv(r) for r in rows] == csv_rows((tmp_path / "lengths.csv").read_text())
