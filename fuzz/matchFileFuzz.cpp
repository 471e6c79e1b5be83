// Match files, as drawMatches reads them: a list or a refusal that leaves it empty.
#include <cstdlib>

#include "engine/features/matchFile.h"
#include "fuzz/fuzzSupport.h"

using namespace features;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz::writeScratch("input.match", data, size);
    FeatureMatchList matches(1);
    std::string problem;
    if (!readMatchFile(path, matches, problem) &&
        (!matches.empty() || problem != "couldn't read the matches of match file " + path))
        abort();
    return 0;
}
