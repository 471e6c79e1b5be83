#!/usr/bin/python3
"""OpenCV SIFT keys of every picture of a pair list, beside each picture as NAME.key.

Usage: sceneKeys.py DATASET PAIRS [contrast threshold, default OpenCV's 0.04] [extension, default .key]

The keys of bench/training/siftKeys.py (at most 2000, the strongest, in the classic key file
format), one process a processor, so that `evaluate DATASET --pairs PAIRS --features 'keys:DATASET/{name}.key'` reads them.
"""
import multiprocessing
import os
import sys

import cv2

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "training"))
from siftKeys import keyText  # noqa: E402


def writeKeys(task):
    path, contrast, extension = task
    cv2.setNumThreads(1)
    image = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    if image is None:
        return "couldn't load image %s" % path
    sift = cv2.SIFT_create(nfeatures=2000, contrastThreshold=contrast)
    keypoints, descriptors = sift.detectAndCompute(image, None)
    target = os.path.splitext(path)[0] + extension
    with open(target + ".partial", "w") as out:
        out.write(keyText(keypoints, descriptors))
    os.replace(target + ".partial", target)
    return None


def main():
    if len(sys.argv) not in (3, 4, 5):
        print("usage: sceneKeys.py DATASET PAIRS [contrast threshold] [extension]")
        return 255
    dataset, pairs = sys.argv[1], sys.argv[2]
    names = set()
    with open(pairs) as f:
        for line in f:
            fields = line.split()
            if fields and not fields[0].startswith("#"):
                names.update(fields[:2])
    contrast = float(sys.argv[3]) if len(sys.argv) > 3 else 0.04
    extension = sys.argv[4] if len(sys.argv) > 4 else ".key"
    with multiprocessing.Pool() as pool:
        tasks = [(os.path.join(dataset, n), contrast, extension) for n in sorted(names)]
        for problem in pool.imap_unordered(writeKeys, tasks):
            if problem:
                print(problem)
                return 255
    return 0


if __name__ == "__main__":
    sys.exit(main())
