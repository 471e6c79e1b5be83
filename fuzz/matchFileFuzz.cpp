// Match files, as drawMatches reads them: a list or a refusal that leaves it empty.
#include <cstdlib>

#include "engine/features/matchFile.h"
#include "fuzz/fuzzSupport.h"

using namespace features;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz::writeScratch("input.match", data, size);
    FeatureMatchList matches(1);
    if (readMatchFile(path, matches) != MatchFileRead::ok && !matches.empty()) abort();
    return 0;
}
