# estimate_pose: the pose of synthetic scenes, its argument checks, the same bytes on every thread,
# and agreement with OpenCV's findEssentialMat and recoverPose (skipped where cv2 does not import).
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import features


def rotation(axis, degrees):
    axis = np.asarray(axis, float) / np.linalg.norm(axis)
    k = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    angle = np.radians(degrees)
    return np.eye(3) + np.sin(angle) * k + (1 - np.cos(angle)) * k @ k


def scene(seed, matches=500, outliers=0.3, noise=0.5):
    """Points in a box seen by two cameras: pixels of both views, K0, K1, R and t (x1 = R x0 + t)."""
    rng = np.random.default_rng(seed)
    K0 = np.array([[rng.uniform(400, 700), 0, 320], [0, 0, 0], [0, 0, 1]])
    K0[1, 1], K0[1, 2] = K0[0, 0], 240
    K1 = K0.copy()
    K1[0, 0] = K1[1, 1] = rng.uniform(400, 700)
    R = rotation(rng.normal(size=3), rng.uniform(5, 25))
    t = rng.normal(size=3)
    t /= np.linalg.norm(t)
    x0 = np.empty((0, 2))
    x1 = np.empty((0, 2))
    while len(x0) < matches:
        pixel = rng.uniform([0, 0], [640, 480], size=(4 * matches, 2))
        depth = rng.uniform(3, 8, size=len(pixel))
        X = np.linalg.solve(K0, np.c_[pixel, np.ones(len(pixel))].T).T * depth[:, None]
        Y = X @ R.T + t
        seen = (K1 @ Y.T).T
        seen = seen[:, :2] / seen[:, 2:]
        keep = (Y[:, 2] > 0.5) & np.all((seen >= 0) & (seen < [640, 480]), axis=1)
        x0, x1 = np.r_[x0, pixel[keep]], np.r_[x1, seen[keep]]
    x0, x1 = x0[:matches] + rng.normal(0, noise, (matches, 2)), x1[:matches] + rng.normal(0, noise, (matches, 2))
    wrong = rng.random(matches) < outliers
    x1[wrong] = rng.uniform([0, 0], [640, 480], size=(wrong.sum(), 2))
    return x0, x1, K0, K1, R, t


def pose_error(R, t, R_true, t_true):
    if R is None:
        return np.inf
    rotation_error = np.degrees(np.arccos(np.clip((np.trace(R.T @ R_true) - 1) / 2, -1, 1)))
    e = np.degrees(np.arccos(np.clip(t @ t_true / np.linalg.norm(t) / np.linalg.norm(t_true), -1, 1)))
    return max(rotation_error, min(e, 180 - e))


def pose_auc(errors, thresholds=(5, 10, 20)):
    """The area under the recall of the sorted errors up to each threshold, over the threshold."""
    errors = np.sort(errors)
    recall = np.arange(1, len(errors) + 1) / len(errors)
    errors, recall = np.r_[0.0, errors], np.r_[0.0, recall]
    areas = []
    for threshold in thresholds:
        last = np.searchsorted(errors, threshold)
        e = np.r_[errors[:last], threshold]
        r = np.r_[recall[:last], recall[last - 1]]
        areas.append(np.trapz(r, x=e) / threshold)
    return np.array(areas)


def test_estimate_pose_recovers_the_poses_of_scenes():
    for seed in range(6):
        x0, x1, K0, K1, R_true, t_true = scene(seed)
        R, t, inliers = features.estimate_pose(x0, x1, K0, K1, threshold=1.0, seed=seed)
        assert R.shape == (3, 3) and t.shape == (3,) and inliers.dtype == np.bool_ and inliers.shape == (len(x0),)
        assert pose_error(R, t, R_true, t_true) < 3.0, seed
        assert np.allclose(R @ R.T, np.eye(3)) and np.isclose(np.linalg.det(R), 1) and np.isclose(np.linalg.norm(t), 1)
        assert 0.5 * len(x0) < inliers.sum() < 0.8 * len(x0)


def test_estimate_pose_without_a_pose_gives_none():
    x0, x1, K0, K1, _, _ = scene(1)
    for points0, points1 in [(x0[:4], x1[:4]), (np.zeros((0, 2)), np.zeros((0, 2))), (np.ones((20, 2)), np.ones((20, 2)))]:
        R, t, inliers = features.estimate_pose(points0, points1, K0, K1)
        assert R is None and t is None and inliers.shape == (len(points0),) and not inliers.any()


def test_estimate_pose_refuses_bad_arguments_by_name():
    x0, x1, K0, K1, _, _ = scene(2, matches=20)
    skewed = K0.copy()
    skewed[2, 2] = 2
    cases = [
        (dict(points0=x0[:, :1]), "points0 must be an n x 2 array"),
        (dict(points1=x1[:10]), "points0 and points1 must hold as many points"),
        (dict(points1=x1 + 1j), "points1 must be an array of real numbers"),
        (dict(points0=np.where(np.arange(20)[:, None] == 3, np.nan, x0)), "points0 and points1 must hold finite numbers"),
        (dict(K0=np.eye(2)), "K0 must be a 3 x 3 array"),
        (dict(K1=skewed), "K1 must be upper triangular with 1 in its last entry"),
        (dict(K1=-K1 * np.array([1, 1, -1])), "K1 must have positive focal lengths"),
        (dict(threshold=0.0), "threshold must be a positive number"),
        (dict(confidence=1.0), "confidence must lie between 0 and 1"),
        (dict(iterations=0), "bad iterations: a whole number from 1 to 1000000000"),
    ]
    for change, message in cases:
        arguments = dict(points0=x0, points1=x1, K0=K0, K1=K1)
        arguments.update(change)
        with pytest.raises(ValueError, match="^estimate_pose: " + message):
            features.estimate_pose(**arguments)


def test_estimate_pose_gives_the_same_bytes_in_threads_and_repeats():
    scenes = [scene(seed, matches=800, outliers=0.4) for seed in range(8)]

    def estimate(s):
        R, t, inliers = features.estimate_pose(*s[:4], seed=17)
        return R.tobytes() + t.tobytes() + inliers.tobytes()

    alone = [estimate(s) for s in scenes]
    with ThreadPoolExecutor(4) as pool:
        assert list(pool.map(estimate, scenes)) == alone
    assert features.estimate_pose(*scenes[0][:4], seed=18)[2].tobytes() != b"" and estimate(scenes[0]) == alone[0]


def test_estimate_pose_agrees_with_opencv_in_pose_auc():
    cv2 = pytest.importorskip("cv2")
    cv2.setRNGSeed(1)
    ours, theirs = [], []
    for seed in range(60):
        x0, x1, K0, K1, R_true, t_true = scene(100 + seed, matches=1000, outliers=0.4)
        R, t, _ = features.estimate_pose(x0, x1, K0, K1, threshold=0.5, confidence=0.99999, seed=seed)
        ours.append(pose_error(R, t, R_true, t_true))
        # As the field's evaluation scripts call OpenCV: normalised points, identity camera.
        n0 = (x0 - K0[[0, 1], [2, 2]]) / K0[[0, 1], [0, 1]]
        n1 = (x1 - K1[[0, 1], [2, 2]]) / K1[[0, 1], [0, 1]]
        threshold = 0.5 / np.mean([K0[0, 0], K0[1, 1], K1[0, 0], K1[1, 1]])
        E, mask = cv2.findEssentialMat(n0, n1, np.eye(3), threshold=threshold, prob=0.99999, method=cv2.RANSAC)
        best, error = 0, np.inf
        for candidate in np.split(E, len(E) // 3) if E is not None else []:
            count, R_cv, t_cv, _ = cv2.recoverPose(candidate, n0, n1, np.eye(3), 1e9, mask=mask.copy())
            if count > best:
                best, error = count, pose_error(R_cv, t_cv.ravel(), R_true, t_true)
        theirs.append(error)
    ours_auc, theirs_auc = pose_auc(ours), pose_auc(theirs)
    assert np.all(np.abs(ours_auc - theirs_auc) <= 0.02), (ours_auc, theirs_auc)
    assert ours_auc[2] > 0.8
