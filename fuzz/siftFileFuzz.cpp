// SIFT key files: whatever they hold, loadSIFT either succeeds with 128-value descriptors or
// leaves an empty list.
#include <cstdlib>

#include "engine/features/feature.h"
#include "fuzz/fuzzSupport.h"

using namespace features;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz::writeScratch("input.key", data, size);
    FeatureList features;
    features.push_back(Feature());
    bool loaded = features.loadSIFT(path);
    if (!loaded && !features.empty()) abort();
    for (const Feature& f : features)
        if (f.descriptor.size() != 128 || f.type != 9) abort();
    return 0;
}
