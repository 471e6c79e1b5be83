// The stream the HDF5 reading child sends: whatever the bytes and however they are cut into
// pieces, the parent either gets records whose keypoints, matches and descriptors fit each other,
// or one line of reason, and never reads past them.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/features/internal/h5Stream.h"

using namespace features;

namespace {

void checkReason(const std::string& reason) {
    if (reason.empty() || reason.find('\n') != std::string::npos) abort();
}

void checkRecord(const GivenMatches& given) {
    for (const std::vector<double>* k : {&given.keypoints0, &given.keypoints1}) {
        if (k->size() % 2 != 0) abort();
        for (double v : *k)
            if (!std::isfinite(v)) abort();
    }
    const std::size_t count0 = given.keypoints0.size() / 2, count1 = given.keypoints1.size() / 2;
    if (!given.hasMatches) {
        if (!given.matches.empty() || !given.confidence.empty() || given.descriptorLength == 0) abort();
        if (given.descriptors0.size() != count0 * given.descriptorLength ||
            given.descriptors1.size() != count1 * given.descriptorLength)
            abort();
        for (const std::vector<double>* d : {&given.descriptors0, &given.descriptors1})
            for (double v : *d)
                if (!std::isfinite(v)) abort();
        return;
    }
    if (given.descriptorLength != 0 || !given.descriptors0.empty() || !given.descriptors1.empty()) abort();
    if (given.matches.size() != count0 || (!given.confidence.empty() && given.confidence.size() != count0)) abort();
    std::vector<bool> taken(count1, false);
    for (long m : given.matches) {
        if (m < -1 || m >= static_cast<long>(count1)) abort();
        if (m >= 0 && taken[static_cast<std::size_t>(m)]) abort();
        if (m >= 0) taken[static_cast<std::size_t>(m)] = true;
    }
    for (double c : given.confidence)
        if (!std::isfinite(c)) abort();
}

}  // namespace

// The first byte cuts the rest into pieces of that many bytes (0: one piece); two pairs asked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] ? data[0] : size;
    const std::vector<H5PairRequest> pairs = {{"a/0.ppm", "a/1.ppm"}, {"a/1.ppm", "a/2.ppm"}};
    BatchStreamParser parser(pairs, std::size_t(1) << 20);
    bool ok = true;
    for (std::size_t at = 1; ok && at < size; at += piece)
        ok = parser.feed(reinterpret_cast<const char*>(data) + at, std::min(piece, size - at));
    ok = ok && parser.finish();
    if (!ok) {
        checkReason(parser.reason());
        if (!parser.results().empty()) abort();
        return 0;
    }
    if (parser.results().size() != pairs.size()) abort();
    for (const H5PairResult& result : parser.results()) {
        if (result.read)
            checkRecord(result.given);
        else
            checkReason(result.reason);
    }
    return 0;
}
