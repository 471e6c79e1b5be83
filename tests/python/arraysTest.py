# Arrays of every layout give the same features; arrays that fit cross without a copy.
import numpy as np
import pytest

import features
from conftest import DATA, TEST_DATA

PICTURE = DATA / "coffee" / "img3.ppm"


def layouts(image):
    """The same picture in other memory layouts, each named."""
    h, w, _ = image.shape
    padded = np.zeros((h + 2, w + 7, 3), np.float32)
    padded[1 : h + 1, 3 : w + 3] = image
    planar = np.ascontiguousarray(image.transpose(2, 0, 1))
    unaligned = np.frombuffer(b"\0" + image.tobytes(), np.float32, offset=1).reshape(image.shape)
    return {
        "fortran": np.asfortranarray(image),
        "crop of a wider array": padded[1 : h + 1, 3 : w + 3],
        "planes": planar.transpose(1, 2, 0),
        "rows upside down": image[::-1].copy()[::-1],
        "every other column, widened": np.repeat(image, 2, axis=1)[:, ::2],
        "bands reversed twice": np.ascontiguousarray(image[:, :, ::-1])[:, :, ::-1],
        "read-only": np.frombuffer(image.tobytes(), np.float32).reshape(image.shape),
        "unaligned": unaligned,
    }


@pytest.fixture(scope="module")
def picture():
    return features.read_image(PICTURE)


@pytest.mark.parametrize("kind", ["dummy", "harris", "oriented-patches"])
def test_every_layout_gives_the_same_features(picture, kind):
    expected = features.detect(picture, kind)
    assert len(expected) > 0
    for name, image in layouts(picture).items():
        assert np.array_equal(image, picture), name
        found = features.detect(image, kind)
        for field in ["xy", "orientations", "descriptors", "types", "ids"]:
            assert np.array_equal(getattr(found, field), getattr(expected, field)), (name, field)


def test_read_image_is_what_the_detectors_see(picture):
    assert picture.dtype == np.float32 and picture.shape == (400, 600, 3)
    assert picture.flags.c_contiguous and 0.0 <= picture.min() and picture.max() <= 1.0
    # Values are bytes / 255 in float, as the reader stores them.
    assert np.array_equal(picture, (np.rint(picture * 255).astype(np.uint8) / np.float32(255)).astype(np.float32))


@pytest.mark.parametrize("name", ["img3.ppm", "gray.jpg"])
def test_byte_and_gray_arrays_give_the_features_of_the_file(name):
    path = PICTURE if name == "img3.ppm" else TEST_DATA / "prepare" / name
    picture = features.read_image(path)
    as_bytes = np.rint(picture * 255).astype(np.uint8)
    arrays = {"uint8": as_bytes, "uint8, blue first, reversed": np.ascontiguousarray(as_bytes[:, :, ::-1])[:, :, ::-1]}
    if name == "gray.jpg":
        arrays.update({"gray uint8": as_bytes[:, :, 0], "gray float32": picture[:, :, 0].copy()})
    expected = features.detect(path, "oriented-patches")
    for kind, image in arrays.items():
        found = features.detect(image, detector="oriented-patches")
        for field in ["xy", "orientations", "descriptors"]:
            assert np.array_equal(getattr(found, field), getattr(expected, field)), (kind, field)


def test_arrays_that_fit_are_kept_without_a_copy():
    xy = np.zeros((4, 2))
    descriptors = np.ones((4, 3))
    orientation = np.zeros(4)
    made = features.Features(xy, descriptors, orientation)
    assert np.shares_memory(made.xy, xy) and np.shares_memory(made.descriptors, descriptors)
    assert np.shares_memory(made.orientations, orientation)
    # Other types are converted, to the same values.
    converted = features.Features(xy.astype(np.int64), descriptors.astype(np.float32))
    assert made.xy.dtype == converted.xy.dtype == np.float64 and not np.shares_memory(converted.xy, xy)
    assert np.array_equal(converted.descriptors, descriptors) and converted.descriptors.dtype == np.float64
    assert np.array_equal(converted.ids, [1, 2, 3, 4]) and np.array_equal(converted.types, [0, 0, 0, 0])


def test_float_positions_are_rounded_half_away_from_zero_where_used(tmp_path):
    xy = [[0.5, -0.5], [1.5, 2.4999], [-2.5, 7.0]]
    made = features.Features(xy, np.zeros((3, 1)))
    assert np.array_equal(made.xy, xy)
    features.save_features(tmp_path / "f", made)
    assert np.array_equal(features.load_features(tmp_path / "f").xy, [[1, -1], [2, 2], [-3, 7]])


def test_empty_lists_have_empty_arrays(tmp_path):
    empty = features.Features(np.zeros((0, 2), np.int32), np.zeros((0, 5)))
    assert len(empty) == 0 and empty.types.shape == (0,)
    features.save_features(tmp_path / "empty.f", empty)
    assert (tmp_path / "empty.f").read_text() == "0\n"
    loaded = features.load_features(tmp_path / "empty.f")
    assert loaded.xy.shape == (0, 2) and loaded.descriptors.shape == (0, 0)
    index1, index2, scores = features.match(empty, loaded)
    assert len(index1) == len(index2) == len(scores) == 0


def test_the_arrays_cannot_be_changed_into_positions_a_file_cannot_hold(tmp_path):
    xy = np.zeros((2, 2))
    made = features.Features(xy, np.zeros((2, 3)))
    for field in ["xy", "orientations", "descriptors", "types", "ids"]:
        with pytest.raises(ValueError, match="read-only"):
            getattr(made, field)[0] = 1
    # The caller's own array is shared, not copied: what is written there is refused where used.
    xy[0, 0] = np.nan
    for name, call in [
        ("save_features: features", lambda: features.save_features(tmp_path / "x.f", made)),
        ("match: features1", lambda: features.match(made, made)),
        ("evaluate_pair: features2", lambda: features.evaluate_pair(features.Features(np.zeros((2, 2)), np.zeros((2, 3))), made, np.eye(3), (2, 2), (2, 2))),
    ]:
        with pytest.raises(ValueError, match=f"^{name}.xy holds values that are not finite or beyond 32-bit"):
            call()
    assert not (tmp_path / "x.f").exists()


def test_orientation_is_the_deprecated_name_of_orientations():
    angles = np.array([0.5, -1.0])
    with pytest.warns(DeprecationWarning, match="orientations"):
        made = features.Features(np.zeros((2, 2)), np.zeros((2, 1)), orientation=angles)
    assert np.array_equal(made.orientations, angles)
    with pytest.warns(DeprecationWarning, match="Features.orientations"):
        assert np.array_equal(made.orientation, angles)
