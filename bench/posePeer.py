#!/usr/bin/python3
"""The peer of `evaluate DATASET --pairs PAIRS --features 'keys:DATASET/{name}.key'`: the same work
with OpenCV, as the field's pose evaluation scripts do it. Per pair: both pictures' key files read
(each once), OpenCV's brute-force matcher's two nearest neighbours with the ratio test at 0.8,
findEssentialMat (RANSAC, 0.5 pixels over the mean focal length, confidence 0.99999, 2000
iterations at most) on K-normalised points and recoverPose on each returned matrix, the pose of
the one with most points in front; then the pose AUC at 5, 10 and 20 degrees and mAA at 10 of the
larger of the rotation and translation angles, a failed pair counting as an infinite error.

Usage: posePeer.py DATASET PAIRS [--processes N] [--write-matches DIR]

Each process runs OpenCV on one thread. --write-matches also writes every pair's ratio-test
matches as DIR/{name0}_{stem1}.npz (keypoints0 all of the first picture's, keypoints1 the
matched positions of the second, one per match, as a dense matcher writes them, since the ratio
test may send two keys to one; matches the index in keypoints1 or -1), which `evaluate --features 'matches:DIR/{name0}_{stem1}.npz'` reads, so that both estimate
poses from the same matches.
"""
import argparse
import math
import multiprocessing
import os
import sys

import cv2
import numpy as np

THRESHOLD, CONFIDENCE, ITERATIONS, RATIO = 0.5, 0.99999, 2000, 0.8


def readKeys(path):
    with open(path) as f:
        numbers = np.fromstring(f.read(), dtype=np.float64, sep=" ")
    count, length = int(numbers[0]), int(numbers[1])
    keys = numbers[2:2 + count * (4 + length)].reshape(count, 4 + length)
    return keys[:, [1, 0]].copy(), keys[:, 4:].astype(np.float32)  # (x, y) = (col, row)


def normalised(points, K):
    y = (points[:, 1] - K[1, 2]) / K[1, 1]
    x = (points[:, 0] - K[0, 2] - K[0, 1] * y) / K[0, 0]
    return np.stack([x, y], axis=1)


def angle(cosine):
    return math.degrees(math.acos(max(-1.0, min(1.0, cosine))))


def poseError(p0, p1, K0, K1, R, t):
    if len(p0) < 5:
        return math.inf
    n0, n1 = normalised(p0, K0), normalised(p1, K1)
    threshold = THRESHOLD / ((K0[0, 0] + K0[1, 1] + K1[0, 0] + K1[1, 1]) / 4)
    E, mask = cv2.findEssentialMat(n0, n1, np.eye(3), cv2.RANSAC, CONFIDENCE, threshold, ITERATIONS)
    if E is None:
        return math.inf
    best = None
    for k in range(0, E.shape[0] // 3 * 3, 3):
        front, Rk, tk, _ = cv2.recoverPose(E[k:k + 3], n0, n1, np.eye(3), mask=mask.copy())
        if best is None or front > best[0]:
            best = (front, Rk, tk.ravel())
    _, Rest, test = best
    rotation = angle((np.trace(Rest.T @ R) - 1) / 2)
    norm = np.linalg.norm(t) * np.linalg.norm(test)
    e = angle(float(test @ t) / norm) if norm > 0 else 0.0
    return max(rotation, 0.0 if norm == 0 else min(e, 180 - e))


def measureGroup(task):
    dataset, first, pairs, archives = task
    cv2.setNumThreads(1)
    matcher = cv2.BFMatcher(cv2.NORM_L2)
    k0, d0 = readKeys(os.path.join(dataset, os.path.splitext(first)[0] + ".key"))
    errors, counts = [], []
    for second, K0, K1, R, t in pairs:
        k1, d1 = readKeys(os.path.join(dataset, os.path.splitext(second)[0] + ".key"))
        matches = np.full(len(k0), -1, dtype=np.int64)
        for pair in matcher.knnMatch(d0, d1, k=2) if len(k0) and len(k1) >= 2 else []:
            if len(pair) == 2 and pair[0].distance < RATIO * pair[1].distance:
                matches[pair[0].queryIdx] = pair[0].trainIdx
        valid = matches >= 0
        counts.append(int(np.sum(valid)))
        errors.append(poseError(k0[valid], k1[matches[valid]], K0, K1, R, t))
        if archives:
            stem = os.path.splitext(os.path.basename(second))[0]
            target = os.path.join(archives, os.path.splitext(first)[0] + "_" + stem + ".npz")
            os.makedirs(os.path.dirname(target), exist_ok=True)
            given = np.full(len(k0), -1, dtype=np.int64)
            given[valid] = np.arange(counts[-1])
            np.savez(target, keypoints0=k0, keypoints1=k1[matches[valid]], matches=given)
    return errors, counts


def auc(errors, threshold):
    errors = np.r_[0.0, np.sort(np.asarray(errors))]
    recall = np.arange(len(errors)) / (len(errors) - 1)
    last = np.searchsorted(errors, threshold)
    return np.trapz(np.r_[recall[:last], recall[last - 1]], x=np.r_[errors[:last], threshold]) / threshold


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dataset")
    parser.add_argument("pairs")
    parser.add_argument("--processes", type=int, default=1)
    parser.add_argument("--write-matches")
    options = parser.parse_args()
    groups = {}
    with open(options.pairs) as f:
        for line in f:
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            numbers = np.array(fields[2:], dtype=np.float64)
            groups.setdefault(fields[0], []).append((fields[1], numbers[0:9].reshape(3, 3),
                                                     numbers[9:18].reshape(3, 3),
                                                     numbers[18:27].reshape(3, 3), numbers[27:30]))
    tasks = [(options.dataset, first, pairs, options.write_matches) for first, pairs in groups.items()]
    with multiprocessing.Pool(options.processes) as pool:
        results = pool.map(measureGroup, tasks)
    errors = [e for group in results for e in group[0]]
    matched = np.mean([n for group in results for n in group[1]])
    maa = np.mean([np.mean(np.asarray(errors) <= t) for t in range(1, 11)])
    print("pairs %d, failed %d, auc5/10/20 %s, maa10 %.4f, matched %.1f" % (
          len(errors), np.sum(np.isinf(errors)), " ".join("%.4f" % auc(errors, t) for t in (5, 10, 20)), maa, matched))
    return 0


if __name__ == "__main__":
    sys.exit(main())
