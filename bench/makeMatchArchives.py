#!/usr/bin/env python3
# Writes a matcher's result for every pair (1, k) of every sequence of a dataset in the Oxford
# layout, as the field's matching scripts save them: OUT/{seq}/1_{n}_matches.npz with keypoints0,
# keypoints1 (COUNT each), matches (COUNT, -1 for none) and match_confidence. MATCHES of the
# keypoints of image 1 are matched: 80 % to their projection by the true homography moved by
# Gaussian noise of 1 pixel, the rest to another keypoint. Seeded, so the same arguments give the
# same archives.
# Usage: bench/makeMatchArchives.py DATASET OUT [COUNT, default 2000] [MATCHES, default 1000]
import os
import sys

import numpy as np


def picture_size(path):
    with open(path, "rb") as f:
        words = []
        while len(words) < 3:
            line = f.readline()
            if not line:
                raise SystemExit("not a PPM picture: " + path)
            words += line.split(b"#")[0].split()
    return int(words[1]), int(words[2])


def main():
    dataset, out = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    wanted = int(sys.argv[4]) if len(sys.argv) > 4 else 1000
    rng = np.random.default_rng(7)
    for seq in sorted(os.listdir(dataset)):
        folder = os.path.join(dataset, seq)
        if not os.path.isfile(os.path.join(folder, "img1.ppm")):
            continue
        w1, h1 = picture_size(os.path.join(folder, "img1.ppm"))
        os.makedirs(os.path.join(out, seq), exist_ok=True)
        for n in range(2, 7):
            H = np.loadtxt(os.path.join(folder, "H1to%dp" % n))
            wk, hk = picture_size(os.path.join(folder, "img%d.ppm" % n))
            k0 = rng.uniform([0, 0], [w1 - 1, h1 - 1], size=(count, 2))
            k1 = rng.uniform([0, 0], [wk - 1, hk - 1], size=(count, 2))
            chosen = rng.permutation(count)[:wanted]
            targets = rng.permutation(count)[:wanted]
            right = rng.uniform(size=wanted) < 0.8
            p = np.c_[k0[chosen], np.ones(wanted)] @ H.T
            k1[targets[right]] = p[right, :2] / p[right, 2:] + rng.normal(0, 1, size=(int(right.sum()), 2))
            matches = np.full(count, -1, dtype=np.int64)
            matches[chosen] = targets
            confidence = np.zeros(count, dtype=np.float32)
            confidence[chosen] = rng.uniform(0.2, 1.0, size=wanted)
            np.savez(os.path.join(out, seq, "1_%d_matches.npz" % n), keypoints0=k0.astype(np.float32),
                     keypoints1=k1.astype(np.float32), matches=matches, match_confidence=confidence)


main()
