#!/usr/bin/env python3
# The peer of `evaluate --features matches:…`: a numpy script computing, as the field's evaluation
# scripts do, the mean matching accuracy at 1 … 10 pixels of the given matches and the corner-error
# AUC at 1, 3, 5 and 10 pixels of OpenCV's findHomography (RANSAC, 3 pixels) over every pair.
# Usage: bench/matchesPeer.py DATASET ARCHIVES
import os
import sys

import cv2
import numpy as np


def picture_size(path):
    with open(path, "rb") as f:
        words = []
        while len(words) < 3:
            words += f.readline().split(b"#")[0].split()
    return int(words[1]), int(words[2])


def auc(errors, threshold):
    errors = np.sort(np.asarray(errors))
    recall = (np.arange(len(errors)) + 1) / len(errors)
    errors = np.r_[0.0, errors]
    recall = np.r_[0.0, recall]
    last = np.searchsorted(errors, threshold)
    e = np.r_[errors[:last], threshold]
    r = np.r_[recall[:last], recall[last - 1]]
    return np.trapz(r, x=e) / threshold


def main():
    dataset, archives = sys.argv[1], sys.argv[2]
    mma, corner_errors = [], []
    for seq in sorted(os.listdir(dataset)):
        folder = os.path.join(dataset, seq)
        if not os.path.isfile(os.path.join(folder, "img1.ppm")):
            continue
        w, h = picture_size(os.path.join(folder, "img1.ppm"))
        corners = np.array([[0, 0], [w, 0], [w, h], [0, h]], dtype=np.float64)
        for n in range(2, 7):
            H = np.loadtxt(os.path.join(folder, "H1to%dp" % n))
            with np.load(os.path.join(archives, seq, "1_%d_matches.npz" % n)) as f:
                k0, k1, m = f["keypoints0"], f["keypoints1"], f["matches"]
            valid = m > -1
            p0 = k0[valid].astype(np.float64)
            p1 = k1[m[valid]].astype(np.float64)
            q = np.c_[p0, np.ones(len(p0))] @ H.T
            distance = np.linalg.norm(q[:, :2] / q[:, 2:] - p1, axis=1)
            mma.append([np.mean(distance <= t) for t in range(1, 11)])
            estimate, _ = cv2.findHomography(p0, p1, cv2.RANSAC, 3.0)
            if estimate is None:
                corner_errors.append(np.inf)
                continue
            truth = cv2.perspectiveTransform(corners[None], H)[0]
            found = cv2.perspectiveTransform(corners[None], estimate)[0]
            corner_errors.append(np.mean(np.linalg.norm(truth - found, axis=1)))
    print("pairs %d, mma3 %.4f, auc1/3/5/10 %s" % (len(mma), np.mean(mma, axis=0)[2],
          " ".join("%.4f" % auc(corner_errors, t) for t in (1, 3, 5, 10))))


main()
