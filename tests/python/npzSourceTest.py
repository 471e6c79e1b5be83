# evaluate's npz:PATTERN source reads the archives numpy writes, stored or compressed, to the same
# rows as the same keypoints and descriptors in SIFT key files or given to Python as arrays;
# archives of other shapes and types, and archives numpy would read otherwise or not at all, are
# refused with one line naming the file.
import io
import shutil
import warnings
import zipfile

import numpy as np
import pytest

import features

from conftest import DATA

# The most keypoints an archive may hold.
MAX_KEYPOINTS = 2**24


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


def npy_bytes(array):
    out = io.BytesIO()
    np.lib.format.write_array(out, array)
    return out.getvalue()


def set_encrypted(raw):
    """The archive with every member's encryption flag set, in its local and central headers."""
    raw = bytearray(raw)
    for signature, flag_at in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
        at = raw.find(signature)
        while at >= 0:
            raw[at + flag_at] |= 1
            at = raw.find(signature, at + 4)
    return bytes(raw)


def archive_fault(case, path):
    """Writes an archive numpy would read otherwise than as one keypoints and one descriptors array,
    or refuse; returns the reason the program gives."""
    with np.load(path) as old:
        keypoints, descriptors = old["keypoints"], old["descriptors"]
    if case in ("twice", "also without .npy"):
        with warnings.catch_warnings(), zipfile.ZipFile(path, "w") as new:
            warnings.simplefilter("ignore")  # zipfile warns of the duplicate name it writes
            new.writestr("keypoints.npy", npy_bytes(keypoints))
            new.writestr("descriptors.npy", npy_bytes(descriptors))
            # numpy reads the later copy, or the member named as the array itself.
            new.writestr("keypoints.npy" if case == "twice" else "keypoints", npy_bytes(keypoints + 1))
        assert np.array_equal(np.load(path)["keypoints"], keypoints + 1)
        return "more than one member holds array keypoints"
    raw = path.read_bytes()
    if case == "encrypted":
        path.write_bytes(set_encrypted(raw))
        with pytest.raises(RuntimeError):
            np.load(path)["keypoints"]
        return "array keypoints.npy is encrypted"
    if case == "cut by one byte":
        path.write_bytes(raw[:-1])
        with pytest.raises(zipfile.BadZipFile):
            np.load(path)
        return "the archive's end record is cut short"
    many = MAX_KEYPOINTS + 1 if case == "too many keypoints" else 2**20
    length = 1 if case == "too many keypoints" else 2**27 // many + 1
    np.savez_compressed(path, keypoints=np.zeros((many, 2), np.float32),
                        descriptors=np.zeros((many, length), np.uint8))
    return f"more than {MAX_KEYPOINTS} keypoints" if many > MAX_KEYPOINTS else \
        f"more than {2**27} descriptor values"


@pytest.mark.parametrize(
    "case", ["twice", "also without .npy", "encrypted", "cut by one byte", "too many keypoints",
             "too many descriptor values"])
def test_archives_numpy_reads_otherwise_are_refused(tmp_path, run, sequence, case):
    archive = sequence / "img2.npz"
    reason = archive_fault(case, archive)
    out = run("evaluate", sequence, "--features", "npz:{dir}/img{n}.npz", "--csv", tmp_path / "x.csv", status=255)
    assert out.startswith(f"skipped sequence coffee: couldn't load npz file {archive}: {reason}\n"), out


def test_columns_beyond_x_and_y_are_not_read(tmp_path, run, sequence):
    run("evaluate", sequence, "--features", "npz:{dir}/img{n}.npz", "--csv", tmp_path / "clean.csv")
    for n in (1, 2):
        with np.load(sequence / f"img{n}.npz") as old:
            keypoints, descriptors = old["keypoints"], old["descriptors"]
        keypoints[:, 2] = np.nan
        keypoints[:, 3] = np.inf
        (np.savez_compressed if n == 2 else np.savez)(sequence / f"img{n}.npz", keypoints=keypoints,
                                                       descriptors=descriptors)
    run("evaluate", sequence, "--features", "npz:{dir}/img{n}.npz", "--csv", tmp_path / "nan.csv")
    assert (tmp_path / "nan.csv").read_text() == (tmp_path / "clean.csv").read_text()
