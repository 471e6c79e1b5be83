"""Compares feature detectors on an image sequence: repeatability, matching score and mean matching
accuracy of every pair (1, k), drawn into one PNG.

Harris and the oriented patches (blobs, the default, and corners) come from the package; when OpenCV's Python bindings
import (Debian python3-opencv), its ORB and SIFT join through Features.from_opencv.

    PYTHONPATH=build/python /usr/bin/python3 examples/compare_detectors.py [SEQUENCE] [OUT.png]

(or plain python3 where `pip install .` installed the package).

SEQUENCE holds img1.ppm ... img6.ppm and H1to2p ... H1to6p (default data/coffee).
"""
import pathlib
import sys

import matplotlib
import matplotlib.ticker

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import features  # noqa: E402

try:
    import cv2
except ImportError:
    cv2 = None


def builtin(detector):
    return lambda path, image: features.detect(image, detector=detector)


def opencv(make):
    """An OpenCV detector's keypoints and descriptors as Features (1000 at most, like type 3).
    ORB's bytes become 0/1 values per bit: the squared Euclidean distance is then the Hamming
    distance."""

    def detect(path, image):
        gray = cv2.imread(str(path), cv2.IMREAD_GRAYSCALE)
        return features.Features.from_opencv(*make().detectAndCompute(gray, None))

    return detect


def detectors():
    found = {
        "Harris": builtin("harris"),
        "oriented patches (blobs)": builtin("oriented-patches"),
        "oriented patches (corners)": builtin("oriented-corners"),
    }
    if cv2 is not None:
        found["OpenCV ORB"] = opencv(lambda: cv2.ORB_create(nfeatures=1000))
        found["OpenCV SIFT"] = opencv(lambda: cv2.SIFT_create(nfeatures=1000))
    return found


def evaluate(sequence, detect):
    """The measures of the pairs (1, k), k = 2 ... 6."""
    paths = [sequence / f"img{n}.ppm" for n in range(1, 7)]
    images = [features.read_image(p) for p in paths]
    found = [detect(p, image) for p, image in zip(paths, images)]
    return [
        features.evaluate_pair(found[0], found[k], sequence / f"H1to{k + 1}p", images[0], images[k], matcher="ratio")
        for k in range(1, 6)
    ]


def main():
    sequence = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "data/coffee")
    out = sys.argv[2] if len(sys.argv) > 2 else "compare-detectors.png"
    results = {name: evaluate(sequence, detect) for name, detect in detectors().items()}

    figure, axes = plt.subplots(1, 3, figsize=(13, 4))
    views = np.arange(2, 7)
    for name, pairs in results.items():
        axes[0].plot(views, [p["repeatability"] for p in pairs], "o-", label=name)
        axes[1].plot(views, [p["matching_score"] for p in pairs], "o-", label=name)
        mma = np.mean([[p[f"mma{t}"] for t in range(1, 11)] for p in pairs], axis=0)
        axes[2].plot(np.arange(1, 11), mma, "o-", label=name)
        print(f"{name:18s} features {pairs[0]['n1']:5d}   mean repeatability "
              f"{np.mean([p['repeatability'] for p in pairs]):.3f}   matching score "
              f"{np.mean([p['matching_score'] for p in pairs]):.3f}   MMA@3px {mma[2]:.3f}")
    for ax, title, xlabel in zip(
        axes,
        ["Repeatability", "Matching score (ratio test < 0.8)", "Mean matching accuracy, mean of 5 pairs"],
        ["view k of pair (1, k)", "view k of pair (1, k)", "threshold (pixels)"],
    ):
        ax.set_title(title)
        ax.set_xlabel(xlabel)
        # Matches need not be one-to-one, so the matching score may pass 1.
        ax.set_ylim(0, max(1.0, ax.get_ylim()[1]))
        ax.xaxis.set_major_locator(matplotlib.ticker.MaxNLocator(integer=True))
        ax.grid(alpha=0.3)
    axes[0].legend()
    figure.suptitle(f"Detectors on {sequence}")
    figure.tight_layout()
    figure.savefig(out, dpi=90)
    print("written:", out)


if __name__ == "__main__":
    main()
