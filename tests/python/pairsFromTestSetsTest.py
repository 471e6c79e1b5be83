# scripts/pairsFromTestSets.py on small files made here in the layouts of the two test sets: the
# pairs, intrinsics and poses it writes, and what it refuses.
import os
import pickle
import subprocess
import sys

import numpy as np
import pytest

from conftest import REPO

Image = pytest.importorskip("PIL.Image")

SCRIPT = REPO / "scripts" / "pairsFromTestSets.py"


def convert(*arguments, status=0):
    done = subprocess.run([sys.executable, str(SCRIPT), *map(str, arguments)], capture_output=True, text=True)
    assert (done.returncode, done.stderr) == (status, ""), done.stdout
    return done.stdout


def read_pairs(path):
    """The pairs of a written list: names, K0, K1, R and t as float64."""
    pairs = []
    for line in path.read_text().splitlines():
        if line.startswith("#"):
            continue
        fields = line.split()
        assert len(fields) == 32
        numbers = np.array([float(v) for v in fields[2:]])
        pairs.append((fields[0], fields[1], numbers[0:9].reshape(3, 3), numbers[9:18].reshape(3, 3),
                      numbers[18:27].reshape(3, 3), numbers[27:30]))
    return pairs


def rotation(seed):
    q, r = np.linalg.qr(np.random.default_rng(seed).normal(size=(3, 3)))
    q = q * np.sign(np.diag(r))
    return q if np.linalg.det(q) > 0 else -q


def indoor_set(tmp_path):
    K = np.array([[577.87, 0, 319.5], [0, 577.87, 239.5], [0, 0, 1.0]])
    pictures = {15: (1280, 960, "JPEG"), 30: (640, 480, "JPEG"), 7: (320, 200, "PNG")}
    for frame, (width, height, kind) in pictures.items():
        path = tmp_path / "data" / "scans_test" / "scene0707_00" / "color" / f"{frame}.jpg"
        path.parent.mkdir(parents=True, exist_ok=True)
        Image.new("RGB", (width, height)).save(path, kind)
    names = np.array([[707, 0, 15, 30], [707, 0, 30, 7]])
    poses = np.array([np.concatenate([rotation(k).reshape(-1), [0.1 * k, -0.2, 1 / 3]]) for k in range(2)])
    np.savez(tmp_path / "test.npz", name=names, rel_pose=poses)
    np.savez(tmp_path / "intrinsics.npz", scene0707_00=K)
    return K, poses


def test_indoor_scales_each_k_to_its_pictures_size(tmp_path):
    K, poses = indoor_set(tmp_path)
    out = tmp_path / "pairs.txt"
    assert convert("indoor", tmp_path / "test.npz", tmp_path / "intrinsics.npz", tmp_path / "data", out) == (
        f"wrote 2 pairs to {out}\n")
    pairs = read_pairs(out)
    assert [(p[0], p[1]) for p in pairs] == [
        ("scans_test/scene0707_00/color/15.jpg", "scans_test/scene0707_00/color/30.jpg"),
        ("scans_test/scene0707_00/color/30.jpg", "scans_test/scene0707_00/color/7.jpg"),
    ]
    # Pixel centres at whole numbers: x in the 640-wide picture is (x + 0.5) * s - 0.5 in another.
    def scaled(sx, sy):
        return np.array([[K[0, 0] * sx, 0, (K[0, 2] + 0.5) * sx - 0.5], [0, K[1, 1] * sy, (K[1, 2] + 0.5) * sy - 0.5],
                         [0, 0, 1]])
    np.testing.assert_allclose(pairs[0][2], scaled(2, 2), rtol=0, atol=1e-12)
    np.testing.assert_array_equal(pairs[0][3], K)
    np.testing.assert_array_equal(pairs[1][2], K)
    np.testing.assert_allclose(pairs[1][3], scaled(0.5, 200 / 480), rtol=0, atol=1e-12)
    for pair, pose in zip(pairs, poses):  # written to the last bit
        np.testing.assert_array_equal(pair[4].reshape(-1), pose[:9])
        np.testing.assert_array_equal(pair[5], pose[9:])
    # Intrinsics given for 1280 x 960 pictures fit the big one as they are.
    convert("indoor", tmp_path / "test.npz", tmp_path / "intrinsics.npz", tmp_path / "data", out, "--size", 1280, 960)
    np.testing.assert_array_equal(read_pairs(out)[0][2], K)


def outdoor_scene():
    rng = np.random.default_rng(5)
    poses = []
    for k in range(3):
        T = np.eye(4)
        T[:3, :3] = rotation(10 + k)
        T[:3, 3] = rng.normal(size=3)
        poses.append(T)
    intrinsics = [np.array([[800.0 + k, 0, 400], [0, 801.0, 300 - k], [0, 0, 1]]) for k in range(3)]
    paths = [f"Undistorted_SfM/0015/images/{k}.jpg" for k in range(3)]
    infos = [((0, 2), 0.3, np.zeros((2, 2))), ((2, 1), 0.5, np.zeros((1, 2)))]
    return {"image_paths": paths, "intrinsics": intrinsics, "poses": poses, "pair_infos": infos}


def objects(items):
    array = np.empty(len(items), dtype=object)
    for k, item in enumerate(items):
        array[k] = item
    return array


def save_npz(scene, path):
    np.savez(path, **{key: objects(value) for key, value in scene.items()})


def save_pickle(scene, path):
    path.write_bytes(pickle.dumps(scene, protocol=2))


def save_npy(scene, path):
    held = np.empty((), dtype=object)
    held[()] = scene
    with open(path, "wb") as file:
        np.save(file, held)


@pytest.mark.parametrize("save", [save_npz, save_pickle, save_npy])
def test_outdoor_pose_is_the_second_pose_after_the_inverse_of_the_first(tmp_path, save):
    scene = outdoor_scene()
    save(scene, tmp_path / "0015_0.1_0.3.npz")
    save(scene, tmp_path / "0015_0.3_0.5.npz")
    out = tmp_path / "pairs.txt"
    assert convert("outdoor", out, tmp_path / "0015_0.1_0.3.npz", tmp_path / "0015_0.3_0.5.npz") == (
        f"wrote 4 pairs to {out}\n")
    pairs = read_pairs(out)
    assert [(p[0][-5:], p[1][-5:]) for p in pairs] == [("0.jpg", "2.jpg"), ("2.jpg", "1.jpg")] * 2
    world = np.array([0.3, -1.2, 4.0, 1.0])
    for (_, _, K0, K1, R, t), (i0, i1) in zip(pairs, [(0, 2), (2, 1)] * 2):
        np.testing.assert_array_equal(K0, scene["intrinsics"][i0])
        np.testing.assert_array_equal(K1, scene["intrinsics"][i1])
        X0, X1 = scene["poses"][i0] @ world, scene["poses"][i1] @ world
        np.testing.assert_allclose(R @ X0[:3] + t, X1[:3], rtol=0, atol=1e-12)


class Hostile:
    def __init__(self, marker):
        self.marker = marker

    def __reduce__(self):
        return (os.mkdir, (self.marker,))


def test_refuses_what_it_cannot_convert_in_one_line_writing_nothing(tmp_path):
    indoor_set(tmp_path)
    out = tmp_path / "pairs.txt"
    out.write_text("earlier\n")
    marker = str(tmp_path / "ran")
    (tmp_path / "hostile.pkl").write_bytes(pickle.dumps({"image_paths": [Hostile(marker)]}))
    np.savez(tmp_path / "hostile.npz", image_paths=objects([Hostile(marker)]))
    (tmp_path / "list.pkl").write_bytes(pickle.dumps([1, 2]))
    scene = outdoor_scene()
    scene["pair_infos"] = [((0, 3), 0.3, None)]
    save_pickle(scene, tmp_path / "far.pkl")
    del scene["poses"]
    save_pickle(scene, tmp_path / "poseless.pkl")
    (tmp_path / "data" / "scans_test" / "scene0707_00" / "color" / "7.jpg").write_bytes(b"not a picture")
    cases = [
        (["outdoor", out, tmp_path / "hostile.pkl"], "the archive asks for posix.mkdir, which is not a numpy array"),
        (["outdoor", out, tmp_path / "hostile.npz"], "the archive asks for posix.mkdir, which is not a numpy array"),
        (["outdoor", out, tmp_path / "list.pkl"], f"couldn't read archive {tmp_path / 'list.pkl'}: it holds no dictionary"),
        (["outdoor", out, tmp_path / "none.npz"], f"couldn't read archive {tmp_path / 'none.npz'}: "),
        (["outdoor", out, tmp_path / "poseless.pkl"], f"archive {tmp_path / 'poseless.pkl'} holds no poses"),
        (["outdoor", out, tmp_path / "far.pkl"], "a pair names no picture with a 4 x 4 pose and a 3 x 3 K"),
        (["indoor", tmp_path / "test.npz", tmp_path / "intrinsics.npz", tmp_path / "data", out],
         "couldn't read the size of picture " + str(tmp_path / "data/scans_test/scene0707_00/color/7.jpg")),
        (["indoor", tmp_path / "test.npz", tmp_path / "test.npz", tmp_path / "data", out],
         f"{tmp_path / 'test.npz'} holds no intrinsics scene0707_00"),
        (["indoor", tmp_path / "test.npz", tmp_path / "intrinsics.npz", tmp_path / "data", out, "--size", 0, 480],
         "--size needs two positive whole numbers"),
        (["indoor", tmp_path / "test.npz"], "pairsFromTestSets.py indoor: the following arguments are required"),
    ]
    for arguments, message in cases:
        said = convert(*arguments, status=255)
        assert message in said and said.count("\n") == 1, said
    assert out.read_text() == "earlier\n"
    assert not os.path.exists(marker)
    assert sorted(p.name for p in tmp_path.iterdir() if "partial" in p.name) == []


def test_help_says_pickles_are_unsafe():
    said = convert("--help")
    assert "usage: pairsFromTestSets.py" in said and "Unpickling can run code" in said
