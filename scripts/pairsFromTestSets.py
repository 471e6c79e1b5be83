#!/usr/bin/env python3
"""Writes the pair list of one of the two public 1,500-pair relative-pose test sets.

  indoor:  the test set's test.npz (name: N x 4 integers, scene, sub-scene, frame 0, frame 1;
           rel_pose: N x 12, R row by row, then t) and intrinsics.npz (one 3 x 3 K per scene,
           under scene%04d_%02d); the pictures are scans_test/scene%04d_%02d/color/%d.jpg below
           DATASET. The intrinsics refer to pictures of --size W H (default 640 480); each K is
           scaled to the size its picture really has, read from the picture's header.
  outdoor: one archive per scene and overlap bin holding image_paths, intrinsics (3 x 3 per
           picture, in its own pixels), poses (4 x 4 world-to-camera per picture) and pair_infos
           (((i0, i1), overlap, central matches) per pair); the pose of a pair is T1 T0^-1.

The list has the pair-list layout name0 name1 K0 K1 R t (row by row, X1 = R X0 + t;
docs/file-formats.md), every number written so that it reads back to the same
double. It is written whole or not at all.

The outdoor archives hold pickled Python objects. Unpickling can run code, so a hostile archive
is dangerous: this script unpickles with a restricted reader that builds only numpy arrays,
numpy scalars and Python's plain containers, and refuses an archive that asks for anything else.
Still, only convert archives from the source you meant to download.

Needs numpy, and PIL (Debian package python3-pil) for the indoor set's picture sizes.
"""

import argparse
import io
import os
import pickle
import sys
import tempfile
import zipfile

import numpy as np

# What numpy's pickles of arrays and scalars name, across numpy versions; nothing else is built.
ALLOWED_GLOBALS = {
    ("numpy", "ndarray"),
    ("numpy", "dtype"),
    ("numpy.core.multiarray", "_reconstruct"),
    ("numpy.core.multiarray", "scalar"),
    ("numpy._core.multiarray", "_reconstruct"),
    ("numpy._core.multiarray", "scalar"),
    ("numpy.core.numeric", "_frombuffer"),
    ("numpy._core.numeric", "_frombuffer"),
    # Protocol 2 pickles bytes (an array's data) as _codecs.encode(text, "latin1").
    ("_codecs", "encode"),
}


class Refused(Exception):
    """A fault of the input, said in one line."""


class RestrictedUnpickler(pickle.Unpickler):
    def find_class(self, module, name):
        if (module, name) in ALLOWED_GLOBALS:
            return super().find_class(module, name)
        raise Refused(f"the archive asks for {module}.{name}, which is not a numpy array")


def restricted_loads(data):
    return RestrictedUnpickler(io.BytesIO(data)).load()


def read_npy(data):
    """One .npy array from its bytes; an object array is unpickled by the restricted reader."""
    stream = io.BytesIO(data)
    version = np.lib.format.read_magic(stream)
    if version == (1, 0):
        shape, fortran, dtype = np.lib.format.read_array_header_1_0(stream)
    else:
        shape, fortran, dtype = np.lib.format.read_array_header_2_0(stream)
    if dtype.hasobject:
        return restricted_loads(stream.read())
    stream.seek(0)
    return np.lib.format.read_array(stream, allow_pickle=False)


def read_archive(path):
    """The dictionary an archive holds: an npz whose members are its keys, an npy holding it, or a
    plain pickle of it."""
    with open(path, "rb") as file:
        data = file.read()
    if zipfile.is_zipfile(io.BytesIO(data)):
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            return {
                name[:-4] if name.endswith(".npy") else name: read_npy(archive.read(name))
                for name in archive.namelist()
            }
    held = read_npy(data) if data.startswith(b"\x93NUMPY") else restricted_loads(data)
    if isinstance(held, np.ndarray) and held.dtype.hasobject and held.shape == ():
        held = held.item()
    if not isinstance(held, dict):
        raise Refused("it holds no dictionary")
    return held


def number_text(values):
    return " ".join(repr(float(v)) for v in np.asarray(values, dtype=np.float64).reshape(-1))


def pair_line(name0, name1, K0, K1, R, t):
    for label, matrix in (("K0", K0), ("K1", K1), ("R", R)):
        if np.shape(matrix) != (3, 3):
            raise Refused(f"{label} of {name0} {name1} is not 3 x 3")
    if np.shape(t) not in ((3,), (3, 1)):
        raise Refused(f"t of {name0} {name1} does not hold 3 numbers")
    for name in (name0, name1):
        if any(c.isspace() for c in name) or not name:
            raise Refused(f"picture name {name!r} is empty or holds a blank")
    return f"{name0} {name1} {number_text(K0)} {number_text(K1)} {number_text(R)} {number_text(t)}\n"


def picture_size(path):
    from PIL import Image  # only the indoor set needs it

    try:
        with Image.open(path) as picture:  # reads the header alone
            return picture.size
    except (OSError, ValueError) as error:
        raise Refused(f"couldn't read the size of picture {path}: {error}") from None


def scaled_intrinsics(K, reference, actual):
    """K for pictures of the actual size instead of the reference one. Pixel (0, 0)'s centre is at
    (0, 0), so a position x becomes (x + 0.5) * actual / reference - 0.5."""
    K = np.array(K, dtype=np.float64)
    for axis in (0, 1):
        scale = actual[axis] / reference[axis]
        K[axis] = K[axis] * scale + (0.5 * scale - 0.5) * K[2]
    return K


def indoor_lines(test_path, intrinsics_path, dataset, reference):
    test = np.load(test_path, allow_pickle=False)
    intrinsics = np.load(intrinsics_path, allow_pickle=False)
    names = np.asarray(test["name"])
    poses = np.asarray(test["rel_pose"], dtype=np.float64)
    if names.ndim != 2 or names.shape[1] != 4 or poses.shape != (len(names), 12):
        raise Refused(f"{test_path}: name must be N x 4 and rel_pose N x 12")
    sizes = {}
    lines = []
    for (scene, sub, frame0, frame1), pose in zip(names.tolist(), poses):
        key = "scene%04d_%02d" % (scene, sub)
        if key not in intrinsics:
            raise Refused(f"{intrinsics_path} holds no intrinsics {key}")
        K = np.asarray(intrinsics[key], dtype=np.float64).reshape(3, 3)
        pictures = [f"scans_test/{key}/color/{frame}.jpg" for frame in (frame0, frame1)]
        Ks = []
        for picture in pictures:
            if picture not in sizes:
                sizes[picture] = picture_size(os.path.join(dataset, picture))
            Ks.append(scaled_intrinsics(K, reference, sizes[picture]))
        lines.append(pair_line(pictures[0], pictures[1], Ks[0], Ks[1], pose[:9].reshape(3, 3), pose[9:]))
    return lines


def outdoor_lines(archives):
    lines = []
    for path in archives:
        try:
            scene = read_archive(path)
        except (Refused, OSError, ValueError, EOFError, pickle.UnpicklingError, zipfile.BadZipFile) as error:
            raise Refused(f"couldn't read archive {path}: {error}") from None
        missing = [key for key in ("image_paths", "intrinsics", "poses", "pair_infos") if key not in scene]
        if missing:
            raise Refused(f"archive {path} holds no {', '.join(missing)}")
        paths, intrinsics, poses = scene["image_paths"], scene["intrinsics"], scene["poses"]
        for info in scene["pair_infos"]:
            try:
                i0, i1 = (int(i) for i in info[0])
                if min(i0, i1) < 0 or max(i0, i1) >= min(len(paths), len(intrinsics), len(poses)):
                    raise IndexError
                T0 = np.asarray(poses[i0], dtype=np.float64).reshape(4, 4)
                T1 = np.asarray(poses[i1], dtype=np.float64).reshape(4, 4)
                K0 = np.asarray(intrinsics[i0], dtype=np.float64).reshape(3, 3)
                K1 = np.asarray(intrinsics[i1], dtype=np.float64).reshape(3, 3)
                name0, name1 = str(paths[i0]), str(paths[i1])
            except (TypeError, ValueError, IndexError):
                raise Refused(f"archive {path}: a pair names no picture with a 4 x 4 pose and a 3 x 3 K") from None
            T = T1 @ np.linalg.inv(T0)
            lines.append(pair_line(name0, name1, K0, K1, T[:3, :3], T[:3, 3]))
    return lines


def write_whole(path, text):
    folder = os.path.dirname(os.path.abspath(path))
    handle, partial = tempfile.mkstemp(prefix=os.path.basename(path) + ".partial-", dir=folder)
    try:
        with os.fdopen(handle, "w", encoding="utf-8") as file:
            file.write(text)
            file.flush()
            os.fsync(file.fileno())
        os.replace(partial, path)
    except BaseException:
        os.unlink(partial)
        raise


class Parser(argparse.ArgumentParser):
    def error(self, message):
        print(f"{self.prog}: {message}")
        sys.exit(255)


def main(argv=None):
    parser = Parser(
        prog="pairsFromTestSets.py", description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    sets = parser.add_subparsers(dest="set", required=True, parser_class=Parser)
    indoor = sets.add_parser("indoor", help="test.npz and intrinsics.npz of the indoor set")
    indoor.add_argument("test", help="test.npz")
    indoor.add_argument("intrinsics", help="intrinsics.npz")
    indoor.add_argument("dataset", help="the folder holding scans_test/")
    indoor.add_argument("output", help="the pair list to write")
    indoor.add_argument(
        "--size", nargs=2, type=int, default=(640, 480), metavar=("W", "H"),
        help="the picture size the intrinsics refer to (default 640 480)",
    )
    outdoor = sets.add_parser("outdoor", help="the outdoor set's archives, one per scene and overlap bin")
    outdoor.add_argument("output", help="the pair list to write")
    outdoor.add_argument("archives", nargs="+", help="the archives, read in this order")
    arguments = parser.parse_args(argv)
    try:
        if arguments.set == "indoor":
            if min(arguments.size) <= 0:
                raise Refused("--size needs two positive whole numbers")
            lines = indoor_lines(arguments.test, arguments.intrinsics, arguments.dataset, tuple(arguments.size))
            header = "# the indoor set: name0 name1 K0 K1 R t, X1 = R X0 + t\n"
        else:
            lines = outdoor_lines(arguments.archives)
            header = "# the outdoor set: name0 name1 K0 K1 R t, X1 = R X0 + t\n"
        write_whole(arguments.output, header + "".join(lines))
    except Refused as error:
        print(error)
        return 255
    except (OSError, ValueError, KeyError, zipfile.BadZipFile) as error:
        print(f"couldn't convert: {error}")
        return 255
    print(f"wrote {len(lines)} pairs to {arguments.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
