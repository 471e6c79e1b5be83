#!/usr/bin/env python3
# Writes a SIFT key file of random keys in the classic layout: "COUNT 128", then per key
# "row col scale orientation" and 128 integers 0..255, twenty to a line.
# Usage: bench/makeRandomKeys.py COUNT SEED OUTFILE
import random
import sys

count, seed, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rng = random.Random(seed)
lines = ["%d 128" % count]
for _ in range(count):
    lines.append("%.2f %.2f %.2f %.3f" % (rng.uniform(0, 640), rng.uniform(0, 800), rng.uniform(1, 20),
                                           rng.uniform(-3.14, 3.14)))
    values = [rng.randint(0, 255) for _ in range(128)]
    for start in range(0, 128, 20):
        lines.append(" " + " ".join(str(v) for v in values[start:start + 20]))
with open(path, "w") as out:
    out.write("\n".join(lines) + "\n")
