#!/usr/bin/python3
"""OpenCV SIFT keys of one picture in the classic key file format.

Usage: siftKeys.py IMAGE OUTFILE

At most 2000 keys (the strongest), OpenCV's default parameters otherwise. The file starts with
"K 128"; each key is "row col scale orientation" (pixels, scale the Gaussian sigma, that is half
OpenCV's size, orientation in radians from -pi to pi), then its 128 values, 20 per line, the same
conventions as the key files in the sift/ folder of the public data sets.
"""
import math
import os
import sys

import cv2


def keyText(keypoints, descriptors):
    lines = ["%d 128" % len(keypoints)]
    for point, values in zip(keypoints, descriptors if descriptors is not None else []):
        orientation = math.radians(point.angle)
        if orientation > math.pi:
            orientation -= 2.0 * math.pi
        lines.append("%.2f %.2f %.2f %.3f" % (point.pt[1], point.pt[0], point.size / 2.0, orientation))
        numbers = [str(int(v)) for v in values]
        for start in range(0, len(numbers), 20):
            lines.append(" " + " ".join(numbers[start:start + 20]))
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 3:
        print("usage: siftKeys.py IMAGE OUTFILE")
        return 255
    image = cv2.imread(sys.argv[1], cv2.IMREAD_GRAYSCALE)
    if image is None:
        print("couldn't load image %s" % sys.argv[1])
        return 255
    keypoints, descriptors = cv2.SIFT_create(nfeatures=2000).detectAndCompute(image, None)
    partial = sys.argv[2] + ".partial"
    with open(partial, "w") as out:
        out.write(keyText(keypoints, descriptors))
    os.replace(partial, sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
