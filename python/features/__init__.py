"""Point features of photographs: detection, matching and evaluation with the same results, to the
last bit, as the features program's commands.

    import features
    f1, f2 = features.detect("img1.ppm", "harris"), features.detect("img2.ppm", "harris")
    index1, index2, scores = features.match(f1, f2, "ratio")

Conventions: paths come first in every function that writes; the matcher is matcher="nearest" or
"ratio" and the detector detector="harris" etc.; match gives 0-based indices (-1: no match);
image sizes are (height, width) or the images themselves. Errors raise ValueError, OSError or
MemoryError naming the function called and the file or argument at fault; nothing is printed.
"""
from features._features import (
    Features,
    __version__,
    detect,
    estimate_pose,
    evaluate_dataset,
    evaluate_pair,
    evaluate_pairs,
    load_features,
    load_sift_keys,
    match,
    read_image,
    read_matches,
    save_features,
    save_matches,
)
from features._opencv import from_opencv, to_opencv

Features.from_opencv = staticmethod(from_opencv)
Features.to_opencv = to_opencv
del from_opencv, to_opencv

__all__ = sorted(name for name in globals() if not name.startswith("_"))
# help() and repr() name the package rather than its compiled part.
for _name in __all__:
    globals()[_name].__module__ = __name__
del _name
