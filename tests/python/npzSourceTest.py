# evaluate's npz:PATTERN source reads the archives numpy writes, stored or compressed, to the same
# rows as the same keypoints and descriptors in SIFT key files or given to Python as arrays;
# archives of other shapes and types are refused with one line naming the file.
import shutil
import zipfile

import numpy as np
import pytest

import features

from conftest import DATA


def write_keys(path, xy, descriptors):
    lines = [f"{len(xy)} {descriptors.shape[1]}"]
    for (x, y), d in zip(xy, descriptors):
        lines.append(f"{y} {x} 1 0")
        lines.append(" ".join(str(int(v)) for v in d))
    path.write_text("\n".join(lines) + "\n")


@pytest.fixture
def sequence(tmp_path):
    """Views 1 to 3 of the shipped sequence with random keypoints and byte descriptors."""
    folder = tmp_path / "coffee"
    folder.mkdir()
    for name in ("img1.ppm", "img2.ppm", "img3.ppm", "H1to2p", "H1to3p"):
        shutil.copy(DATA / "coffee" / name, folder / name)
    random = np.random.default_rng(7)
    for n in (1, 2, 3):
        xy = random.integers(0, 400, size=(300, 2))
        descriptors = random.integers(0, 256, size=(300, 128)).astype(np.uint8)
        write_keys(folder / f"img{n}.key", xy, descriptors)
        keypoints = np.hstack([xy.astype(np.float32), np.ones((300, 2), np.float32)])
        save = np.savez_compressed if n == 2 else np.savez
        save(folder / f"img{n}.npz", keypoints=keypoints, descriptors=descriptors)
    return folder


def rows_without_source(text):
    return [line.split(",", 1)[1] for line in text.splitlines()[1:]]


def test_archives_evaluate_as_the_same_key_files(tmp_path, run, sequence):
    run("evaluate", sequence, "--features", "keys:{dir}/img{n}.key", "--csv", tmp_path / "keys.csv")
    run("evaluate", sequence, "--features", "npz:{dir}/img{n}.npz", "--csv", tmp_path / "npz.csv")
    keys = rows_without_source((tmp_path / "keys.csv").read_text())
    assert len(keys) == 2
    assert rows_without_source((tmp_path / "npz.csv").read_text()) == keys


def replace_member(path, name, array):
    """The archive with one array replaced, the other kept as it was."""
    with zipfile.ZipFile(path) as old:
        kept = {n: old.read(n) for n in old.namelist() if n != name}
    with zipfile.ZipFile(path, "w") as new:
        for member, data in kept.items():
            new.writestr(member, data)
        if array is not None:
            with new.open(name, "w") as out:
                np.lib.format.write_array(out, array)


@pytest.mark.parametrize(
    "member, array, reason",
    [
        ("keypoints.npy", np.zeros(300), "keypoints.npy: an array of 1 dimensions, not 2"),
        ("keypoints.npy", np.zeros((300, 1)), "keypoints must be float with at least two columns, x and y"),
        ("keypoints.npy", np.zeros((300, 2), np.int64), "keypoints.npy: an array of a type other than"),
        ("keypoints.npy", np.asfortranarray(np.zeros((300, 2))), "keypoints.npy: an array in Fortran order"),
        ("keypoints.npy", np.full((300, 2), np.nan), "keypoints hold a value that is not a finite number"),
        ("descriptors.npy", np.zeros((299, 128), np.uint8), "300 keypoints but 299 descriptors"),
        ("descriptors.npy", None, "no array descriptors.npy"),
    ],
)
def test_other_arrays_are_refused_naming_the_file(tmp_path, run, sequence, member, array, reason):
    archive = sequence / "img2.npz"
    replace_member(archive, member, array)
    out = run("evaluate", sequence, "--features", "npz:{dir}/img{n}.npz", "--csv", tmp_path / "x.csv", status=255)
    assert out.startswith(f"skipped sequence coffee: couldn't load npz file {archive}: {reason}"), out


def test_a_file_that_is_no_archive_is_refused(tmp_path, run, sequence):
    (sequence / "img3.npz").write_bytes(b"PK\x03\x04 cut short")
    out = run("evaluate", sequence, "--features", "npz:{dir}/img{n}.npz", "--csv", tmp_path / "x.csv", status=255)
    assert f"couldn't load npz file {sequence / 'img3.npz'}: not a zip archive" in out


def test_the_same_arrays_given_to_python_give_the_same_rows(tmp_path, run, sequence):
    run("evaluate", sequence, "--features", "npz:{dir}/img{n}.npz", "--csv", tmp_path / "npz.csv")
    header, *lines = (tmp_path / "npz.csv").read_text().splitlines()
    names = header.split(",")
    archives = {n: np.load(sequence / f"img{n}.npz") for n in (1, 2, 3)}
    found = {n: features.Features(a["keypoints"][:, :2], a["descriptors"]) for n, a in archives.items()}
    images = {n: features.read_image(sequence / f"img{n}.ppm") for n in (1, 2, 3)}
    for line in lines:
        row = dict(zip(names, line.split(",")))
        k = int(row["view"])
        measures = features.evaluate_pair(found[1], found[k], sequence / f"H1to{k}p", images[1], images[k],
                                          sequence="coffee", view=k)
        for name, text in row.items():
            if name in ("features", "sequence", "view", "sequence_index"):
                continue
            value = measures[name]
            if text.endswith("nan"):  # C prints the sign of not a number, Python does not
                assert np.isnan(value), (k, name)
            else:
                assert (str(value) if isinstance(value, int) else "%.6f" % value) == text, (k, name)
