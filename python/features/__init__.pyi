# Type hints of the package `features`.
import os
from typing import Any, Dict, List, Literal, Optional, Sequence, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

__version__: str
__all__ = [
    "Features",
    "detect",
    "estimate_pose",
    "evaluate_dataset",
    "evaluate_pair",
    "evaluate_pairs",
    "load_features",
    "load_sift_keys",
    "match",
    "read_image",
    "read_matches",
    "save_features",
    "save_matches",
]

_PathLike = Union[str, "os.PathLike[str]"]
_MatchArrays = Tuple[npt.NDArray[np.int64], npt.NDArray[np.int64], npt.NDArray[np.float64]]
_Shape = Union[Tuple[int, int], npt.NDArray[Any]]
_Matcher = Literal["nearest", "ratio"]
_Detector = Literal["dummy", "harris", "oriented-patches", "oriented-corners"]

class Features:
    @property
    def xy(self) -> npt.NDArray[np.float64]: ...
    @property
    def orientations(self) -> npt.NDArray[np.float64]: ...
    @property
    def orientation(self) -> npt.NDArray[np.float64]: ...  # deprecated: orientations
    @property
    def descriptors(self) -> npt.NDArray[np.float64]: ...
    @property
    def types(self) -> npt.NDArray[np.int32]: ...
    @property
    def ids(self) -> npt.NDArray[np.int32]: ...
    def __init__(
        self,
        xy: npt.ArrayLike,
        descriptors: npt.ArrayLike,
        orientations: Optional[npt.ArrayLike] = None,
        types: Union[int, npt.ArrayLike] = 0,
        ids: Optional[npt.ArrayLike] = None,
        *,
        orientation: Optional[npt.ArrayLike] = None,  # deprecated: orientations
    ) -> None: ...
    def __len__(self) -> int: ...
    @staticmethod
    def from_opencv(keypoints: Sequence[Any], descriptors: Optional[npt.ArrayLike], unpack_bits: Optional[bool] = None) -> Features: ...
    def to_opencv(self, size: float = 1.0) -> Tuple[Tuple[Any, ...], npt.NDArray[np.float32]]: ...

def read_image(path: _PathLike) -> npt.NDArray[np.float32]: ...
def read_matches(path: _PathLike) -> Dict[str, Any]: ...
def detect(image: Union[npt.NDArray[np.float32], npt.NDArray[np.uint8], _PathLike], detector: _Detector = "harris") -> Features: ...
def load_features(path: _PathLike) -> Features: ...
def load_sift_keys(path: _PathLike) -> Features: ...
def save_features(path: _PathLike, features: Features) -> None: ...
# The matchers default as the commands do: matchFeatures to type 1 ("nearest"), evaluate to type 2 ("ratio").
def match(features1: Features, features2: Features, matcher: _Matcher = "nearest") -> _MatchArrays: ...
def save_matches(
    path: _PathLike,
    matches: _MatchArrays,
    threshold: float,
    features1: Optional[Features] = None,
    features2: Optional[Features] = None,
) -> None: ...
def evaluate_pair(
    features1: Features,
    features2: Features,
    H: Union[npt.ArrayLike, _PathLike],
    shape1: _Shape,
    shape2: _Shape,
    matcher: _Matcher = "ratio",
    ratio_threshold: float = 0.8,
    radius: float = 5.0,
    integer_positions: bool = False,
    ransac_iterations: int = 2000,
    ransac_threshold: float = 3.0,
    sequence: str = "",
    view: int = 2,
    corners: Literal["centres", "edges"] = "edges",
) -> Dict[str, Any]: ...
@overload
def evaluate_dataset(
    path: _PathLike,
    sources: Sequence[str] = ...,
    matcher: _Matcher = "ratio",
    ratio_threshold: float = 0.8,
    radius: float = 5.0,
    threads: Optional[int] = None,
    skip_failed: bool = False,
    as_frame: Literal[False] = False,
    integer_positions: bool = False,
    ransac_iterations: int = 2000,
    ransac_threshold: Union[float, Sequence[float]] = 3.0,
    exclude: Sequence[str] = ...,
    exclude_large: bool = False,
    corners: Literal["centres", "edges"] = "edges",
    resize: Optional[str] = None,
) -> List[Dict[str, Any]]: ...
@overload
def evaluate_dataset(
    path: _PathLike,
    sources: Sequence[str] = ...,
    matcher: _Matcher = "ratio",
    ratio_threshold: float = 0.8,
    radius: float = 5.0,
    threads: Optional[int] = None,
    skip_failed: bool = False,
    *,
    as_frame: Literal[True],
    integer_positions: bool = False,
    ransac_iterations: int = 2000,
    ransac_threshold: Union[float, Sequence[float]] = 3.0,
    exclude: Sequence[str] = ...,
    exclude_large: bool = False,
    corners: Literal["centres", "edges"] = "edges",
    resize: Optional[str] = None,
) -> Any: ...
# Rows as a list whatever is installed; a DataFrame only with as_frame=True; (rows, summaries) with summaries=True.
@overload
def evaluate_pairs(
    dataset: _PathLike,
    pairs: _PathLike,
    sources: Optional[Sequence[str]] = None,
    *,
    matcher: _Matcher = "ratio",
    ratio_threshold: float = 0.8,
    integer_positions: bool = False,
    ransac_iterations: int = 2000,
    pose_threshold: float = 0.5,
    resize: Optional[str] = None,
    threads: Optional[int] = None,
    shard: Optional[Tuple[int, int]] = None,
    skip_failed: bool = False,
    as_frame: Literal[False] = False,
    summaries: Literal[False] = False,
) -> List[Dict[str, Any]]: ...
@overload
def evaluate_pairs(
    dataset: _PathLike,
    pairs: _PathLike,
    sources: Optional[Sequence[str]] = None,
    *,
    matcher: _Matcher = "ratio",
    ratio_threshold: float = 0.8,
    integer_positions: bool = False,
    ransac_iterations: int = 2000,
    pose_threshold: float = 0.5,
    resize: Optional[str] = None,
    threads: Optional[int] = None,
    shard: Optional[Tuple[int, int]] = None,
    skip_failed: bool = False,
    as_frame: Literal[True],
    summaries: Literal[False] = False,
) -> Any: ...
@overload
def evaluate_pairs(
    dataset: _PathLike,
    pairs: _PathLike,
    sources: Optional[Sequence[str]] = None,
    *,
    matcher: _Matcher = "ratio",
    ratio_threshold: float = 0.8,
    integer_positions: bool = False,
    ransac_iterations: int = 2000,
    pose_threshold: float = 0.5,
    resize: Optional[str] = None,
    threads: Optional[int] = None,
    shard: Optional[Tuple[int, int]] = None,
    skip_failed: bool = False,
    as_frame: bool = False,
    summaries: Literal[True],
) -> Tuple[Any, List[Dict[str, Any]]]: ...
def estimate_pose(
    points0: npt.ArrayLike,
    points1: npt.ArrayLike,
    K0: npt.ArrayLike,
    K1: npt.ArrayLike,
    threshold: float = 0.5,
    confidence: float = 0.99999,
    iterations: int = 2000,
    seed: int = 0,
) -> Tuple[Optional[npt.NDArray[np.float64]], Optional[npt.NDArray[np.float64]], npt.NDArray[np.bool_]]: ...
