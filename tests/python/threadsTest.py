# The heavy calls release the GIL: two threads run them at once, and this thread runs meanwhile.
import threading
import time

import numpy as np
import pytest

import features
from conftest import DATA


def random_features(seed, count=5000, length=128):
    rng = np.random.default_rng(seed)
    return features.Features(rng.integers(0, 1000, (count, 2)), rng.random((count, length)))


FIRST, SECOND = random_features(1), random_features(2)
PICTURE = np.tile(features.read_image(DATA / "coffee" / "img1.ppm"), (3, 3, 1))


def same(a, b):
    if isinstance(a, tuple):
        return all(np.array_equal(x, y) for x, y in zip(a, b))
    return all(np.array_equal(getattr(a, f), getattr(b, f)) for f in ["xy", "orientations", "descriptors", "ids"])


@pytest.mark.parametrize(
    "call",
    [lambda: features.match(FIRST, SECOND, "ratio"), lambda: features.detect(PICTURE, "oriented-patches")],
    ids=["match", "detect"],
)
def test_two_threads_run_at_once_while_this_one_runs_too(call):
    expected = call()
    results, spans = {}, {}
    start = threading.Barrier(3)

    def work(k):
        start.wait()
        begun = time.perf_counter()
        results[k] = call()
        spans[k] = (begun, time.perf_counter())

    workers = [threading.Thread(target=work, args=(k,)) for k in range(2)]
    for worker in workers:
        worker.start()
    start.wait()
    ticks = []
    while any(worker.is_alive() for worker in workers):
        ticks.append(time.perf_counter())
    for worker in workers:
        worker.join()

    assert same(results[0], expected) and same(results[1], expected)
    # Both calls were under way at once, and in the middle of that time this thread still ran:
    # a call holding the GIL would have stopped it (and the other call) until the end.
    both = (max(s[0] for s in spans.values()), min(s[1] for s in spans.values()))
    assert both[0] < both[1]
    quarter = (both[1] - both[0]) / 4
    assert any(both[0] + quarter < t < both[1] - quarter for t in ticks)
