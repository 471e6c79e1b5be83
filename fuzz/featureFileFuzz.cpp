// Feature files: whatever they hold, load either succeeds or leaves an empty list.
#include <cstdlib>

#include "engine/features/feature.h"
#include "fuzz/fuzzSupport.h"

using namespace features;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz::writeScratch("input.f", data, size);
    FeatureList features;
    features.push_back(Feature());
    if (!features.load(path) && !features.empty()) abort();
    return 0;
}
