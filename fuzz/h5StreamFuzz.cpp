// The streams the HDF5 reading children send: whatever the bytes, the parent either gets
// keypoints and matches that fit each other or one line of reason, and never reads past them.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/features/internal/h5Stream.h"

using namespace features;

namespace {

void checkReason(const std::string& reason) {
    if (reason.empty() || reason.find('\n') != std::string::npos) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string reason;
    GivenMatches read;
    if (parseKeypointStream(bytes, "a/0.ppm", "a/1.ppm", read, reason)) {
        for (const std::vector<double>* k : {&read.keypoints0, &read.keypoints1})
            for (double v : *k)
                if (k->size() % 2 != 0 || !std::isfinite(v)) abort();
    } else {
        checkReason(reason);
    }

    // As a match stream, against three keypoints of image 0 and four of image 1.
    GivenMatches given;
    given.keypoints0.assign(6, 1.0);
    given.keypoints1.assign(8, 2.0);
    if (!parseMatchStream(bytes, "a/0.ppm", "a/1.ppm", given, reason)) {
        checkReason(reason);
        if (given.hasMatches || !given.matches.empty()) abort();
        return 0;
    }
    if (!given.hasMatches) {
        if (!given.matches.empty() || !given.confidence.empty()) abort();
        return 0;
    }
    if (given.matches.size() != 3 || (!given.confidence.empty() && given.confidence.size() != 3)) abort();
    std::vector<bool> taken(4, false);
    for (long m : given.matches) {
        if (m < -1 || m >= 4) abort();
        if (m >= 0 && taken[static_cast<std::size_t>(m)]) abort();
        if (m >= 0) taken[static_cast<std::size_t>(m)] = true;
    }
    for (double c : given.confidence)
        if (!std::isfinite(c)) abort();
    return 0;
}
