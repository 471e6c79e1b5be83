// Homography files: whatever they hold, the reader either fills all nine entries or leaves the
// matrix as it was, and evaluating matches under what it read never misbehaves.
#include <cstdlib>
#include <cstring>

#include "engine/evaluate/matchRoc.h"
#include "engine/features/homography.h"
#include "fuzz/fuzzSupport.h"

using namespace features;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz::writeScratch("H", data, size);
    Homography H;
    const Homography before = H;
    std::string problem;
    if (!readHomographyFile(path, H, problem)) {
        if (problem != "couldn't read nine numbers from homography file " + path) abort();
        if (std::memcmp(&H, &before, sizeof H) != 0) abort();
    }

    FeatureList list(3);
    for (int k = 0; k < 3; ++k) {
        list[k].id = k + 1;
        list[k].x = 100 * k;
        list[k].y = 50 * k;
    }
    FeatureMatchList matches = {{1, 1, 0.5}, {2, 3, 0.25}, {3, 0, 1.0}, {4, -1, 2.0}};
    std::vector<bool> flags;
    double largest = 0.0;
    markCorrectMatches(list, list, matches, H, flags, 5.0, largest);
    if (flags.size() != matches.size() || flags[2] || flags[3]) abort();
    volatile double error = meanMatchError(list, list, matches, H);
    volatile double area = areaUnderCurve(buildRocCurve(matches, flags, rocThresholds(largest)));
    (void)error;
    (void)area;
    return 0;
}
