# Type hints of the compiled module `features`.
import os
from typing import Any, Dict, List, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

PathLike = Union[str, "os.PathLike[str]"]
MatchArrays = Tuple[npt.NDArray[np.int32], npt.NDArray[np.int32], npt.NDArray[np.float64]]

class Features:
    """Features as parallel arrays: row i of each array is feature i."""

    @property
    def xy(self) -> npt.NDArray[np.int32]: ...
    @property
    def orientation(self) -> npt.NDArray[np.float64]: ...
    @property
    def descriptors(self) -> npt.NDArray[np.float64]: ...
    @property
    def types(self) -> npt.NDArray[np.int32]: ...
    @property
    def ids(self) -> npt.NDArray[np.int32]: ...
    @property
    def type(self) -> Optional[int]: ...
    def __init__(
        self,
        xy: npt.ArrayLike,
        descriptors: npt.ArrayLike,
        orientation: Optional[npt.ArrayLike] = None,
        type: Union[int, npt.ArrayLike] = 0,
        ids: Optional[npt.ArrayLike] = None,
    ) -> None: ...
    def __len__(self) -> int: ...

def read_image(path: PathLike) -> npt.NDArray[np.float32]: ...
def detect(image: Union[npt.NDArray[np.float32], PathLike], kind: str = "harris") -> Features: ...
def load_features(path: PathLike) -> Features: ...
def load_sift_keys(path: PathLike) -> Features: ...
def save_features(features: Features, path: PathLike) -> None: ...
def match(features1: Features, features2: Features, kind: str = "nearest") -> MatchArrays: ...
def save_matches(path: PathLike, matches: MatchArrays, threshold: float) -> None: ...
def evaluate_pair(
    features1: Features,
    features2: Features,
    H: Union[npt.ArrayLike, PathLike],
    size1: Tuple[int, int],
    size2: Tuple[int, int],
    match: str = "ratio",
    ratio_threshold: float = 0.8,
    radius: float = 5.0,
    ransac_iterations: int = 2000,
    ransac_threshold: float = 3.0,
    sequence: str = "",
    view: int = 2,
) -> Dict[str, Any]: ...
def evaluate_dataset(
    path: PathLike,
    sources: Sequence[str] = ("harris",),
    match: str = "ratio",
    ratio_threshold: float = 0.8,
    radius: float = 5.0,
    threads: Optional[int] = None,
    skip_failed: bool = False,
    ransac_iterations: int = 2000,
    ransac_threshold: float = 3.0,
) -> Union[List[Dict[str, Any]], Any]: ...
