# Archives of ordinary size are read in memory, larger ones (past 64 MiB) from the file: both
# ways read the same arrays and refuse the same faults in the same words.
import numpy as np
import pytest

import features

PADDING = (64 << 20) + 1000  # bytes of an array no reader asks for


def arrays(padded):
    random = np.random.default_rng(9)
    stored = {"keypoints0": random.random((50, 2)).astype(np.float32) * 600,
              "keypoints1": random.random((40, 2)) * 400,
              "matches": np.r_[np.arange(30), np.full(20, -1)].astype(np.int32),
              "match_confidence": random.random(50).astype(np.float32)}
    if padded:
        stored["padding"] = np.zeros(PADDING, np.uint8)
    return stored


@pytest.mark.parametrize("padded", [False, True])
def test_small_and_large_archives_read_alike(tmp_path, padded):
    path = tmp_path / "pair.npz"
    stored = arrays(padded)
    np.savez(path, **stored)
    assert (path.stat().st_size > PADDING) == padded
    read = features.read_matches(path)
    for name in ("keypoints0", "keypoints1", "matches"):
        assert np.array_equal(read[name], stored[name].astype(read[name].dtype)), name
    assert np.array_equal(read["confidence"], stored["match_confidence"].astype(np.float64))
    # The end record cut short, and a member's bytes changed (its CRC no longer holds).
    whole = path.read_bytes()
    cases = [("cut.npz", whole[:-1], "the archive's end record is cut short")]
    at = whole.index(b"keypoints1.npy")
    damaged = bytearray(whole)
    damaged[at + 200] ^= 0xFF
    cases.append(("damaged.npz", bytes(damaged), "array keypoints1.npy is damaged"))
    for name, content, reason in cases:
        (tmp_path / name).write_bytes(content)
        with pytest.raises(ValueError) as raised:
            features.read_matches(tmp_path / name)
        assert str(raised.value) == f"read_matches: couldn't load match archive {tmp_path / name}: {reason}", name
