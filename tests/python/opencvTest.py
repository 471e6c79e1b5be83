# Features to and from OpenCV, and OpenCV's pictures in detect (skipped where cv2 does not import).
import numpy as np
import pytest

import features
from conftest import DATA, TEST_DATA

cv2 = pytest.importorskip("cv2")

PICTURE = DATA / "coffee" / "img1.ppm"


def test_opencv_pictures_give_the_features_of_the_file():
    for path, flags, as_rgb in [
        (PICTURE, cv2.IMREAD_COLOR, lambda image: image[:, :, ::-1]),
        (TEST_DATA / "prepare" / "gray.png", cv2.IMREAD_GRAYSCALE, lambda image: image),
    ]:
        image = as_rgb(cv2.imread(str(path), flags))
        expected = features.detect(path, "harris")
        found = features.detect(image, "harris")
        assert len(found) > 0 and np.array_equal(found.xy, expected.xy), path
        assert np.array_equal(found.descriptors, expected.descriptors), path


def test_orb_keypoints_become_features_with_bits_as_values():
    gray = cv2.imread(str(PICTURE), cv2.IMREAD_GRAYSCALE)
    keypoints, descriptors = cv2.ORB_create(nfeatures=200).detectAndCompute(gray, None)
    made = features.Features.from_opencv(keypoints, descriptors)
    assert len(made) == len(keypoints) and made.descriptors.shape == (len(keypoints), 256)
    assert np.array_equal(made.xy, np.array([k.pt for k in keypoints], np.float32))
    assert np.allclose(made.orientations, np.radians([k.angle for k in keypoints]))
    # Squared distances of bits are the Hamming distances OpenCV's matcher gives.
    _, _, scores = features.match(made, made)
    assert np.all(scores == 0)
    hamming = cv2.norm(descriptors[0], descriptors[1], cv2.NORM_HAMMING)
    assert np.sum((made.descriptors[0] - made.descriptors[1]) ** 2) == hamming
    assert features.Features.from_opencv(keypoints, descriptors, unpack_bits=False).descriptors.shape[1] == 32


def test_to_opencv_and_back_keeps_positions_and_matches_as_opencv_matches():
    found = features.detect(PICTURE, "oriented-patches")
    keypoints, descriptors = found.to_opencv()
    assert descriptors.dtype == np.float32 and descriptors.shape == found.descriptors.shape
    assert [k.class_id for k in keypoints] == found.ids.tolist()
    back = features.Features.from_opencv(keypoints, descriptors)
    # OpenCV keeps positions in float32: the sub-pixel positions come back at that precision.
    assert np.array_equal(back.xy, found.xy.astype(np.float32))
    assert np.allclose(np.cos(back.orientations), np.cos(found.orientations), atol=1e-5)
    # OpenCV's brute-force matcher picks the same partners as match on the same float32 values.
    _, index2, _ = features.match(back, back)
    nearest = cv2.BFMatcher(cv2.NORM_L2).match(descriptors, descriptors)
    assert index2.tolist() == [m.trainIdx for m in nearest]


def test_bad_opencv_input_names_the_method():
    with pytest.raises(ValueError, match=r"^Features.from_opencv: descriptors must have shape \(n, L\)"):
        features.Features.from_opencv([cv2.KeyPoint(1, 2, 3)], np.zeros((2, 4), np.float32))
    empty = features.Features.from_opencv((), None)
    assert len(empty) == 0 and empty.to_opencv()[1].shape == (0, 0)
