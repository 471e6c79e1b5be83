"""Features to and from OpenCV's keypoints and descriptors (Features.from_opencv, .to_opencv)."""
import math

import numpy as np


def from_opencv(keypoints, descriptors, unpack_bits=None):
    """Features from what an OpenCV detector's detectAndCompute returns.

    Parameters
        keypoints: a sequence of cv2.KeyPoint (pt gives xy; angle, in degrees,
            gives orientations in radians, 0 where OpenCV has none, -1).
        descriptors: (n, L) array, or None when there are no keypoints.
        unpack_bits: make each bit of a byte descriptor a 0/1 value, so that
            the squared Euclidean distance the matchers use is the Hamming
            distance of binary descriptors (ORB, BRISK, AKAZE). None: when the
            descriptors are uint8.

    Returns
        Features of type 0, numbered 1 .. n, the keypoints' positions unrounded.

    Raises
        ValueError: descriptors of another row count than keypoints, or not
            an (n, L) array of numbers.
    """
    from features import Features

    count = len(keypoints)
    if descriptors is None:
        descriptors = np.zeros((count, 0))
    descriptors = np.asarray(descriptors)
    if descriptors.ndim != 2 or descriptors.shape[0] != count:
        raise ValueError(f"Features.from_opencv: descriptors must have shape (n, L) with the n of keypoints ({count})")
    if unpack_bits is None:
        unpack_bits = descriptors.dtype == np.uint8
    if unpack_bits:
        if descriptors.dtype != np.uint8:
            raise ValueError("Features.from_opencv: unpack_bits needs uint8 descriptors")
        descriptors = np.unpackbits(descriptors, axis=1)
    xy = np.array([k.pt for k in keypoints], np.float64).reshape(count, 2)
    orientation = np.array([math.radians(k.angle) if k.angle >= 0 else 0.0 for k in keypoints], np.float64)
    return Features(xy, descriptors, orientation)


def to_opencv(self, size=1.0):
    """The features as OpenCV's keypoints and descriptors.

    Parameters
        size: the keypoints' size (Features hold no scale).

    Returns
        (keypoints, descriptors): a tuple of cv2.KeyPoint at xy with the
        orientation in degrees (in [0, 360)) and class_id the feature's id, and
        the descriptors as an (n, L) float32 array, as cv2.BFMatcher's
        NORM_L2 takes them. OpenCV holds float32, so positions and angles
        lose digits beyond float32's.

    Raises
        ImportError: OpenCV's Python bindings (cv2) are not installed.
    """
    import cv2  # type: ignore  # no type hints of its own

    degrees = np.degrees(self.orientations) % 360.0
    keypoints = tuple(
        cv2.KeyPoint(float(x), float(y), float(size), float(angle), 0.0, 0, int(i))
        for (x, y), angle, i in zip(self.xy, degrees, self.ids)
    )
    return keypoints, np.ascontiguousarray(self.descriptors, np.float32)
