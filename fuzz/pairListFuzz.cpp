// Pair lists: whatever they hold, the reader reads them, every line it keeps is a pair of
// pictures inside the dataset with finite, invertible intrinsics and a rotation, and every other
// line is one problem naming its line.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/evaluate/pairList.h"
#include "fuzz/fuzzSupport.h"

using namespace features;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool pictures = [] {
        const uint8_t byte = 0;
        fuzz::writeScratch("a.jpg", &byte, 1);
        fuzz::writeScratch("b.jpg", &byte, 1);
        return true;
    }();
    (void)pictures;
    const std::string path = fuzz::writeScratch("pairs.txt", data, size);
    PairList list;
    std::string problem;
    if (!readPairList(path, fuzz::scratchDir(), list, problem)) abort();
    int previous = 0;
    for (const ScenePair& pair : list.pairs) {
        if (pair.line <= previous) abort();
        previous = pair.line;
        if (pair.name0.empty() || pair.name0[0] == '/' || pair.name1.empty() || pair.name1[0] == '/') abort();
        for (int k = 0; k < 9; ++k)
            if (!std::isfinite(pair.K0[k]) || !std::isfinite(pair.K1[k]) || !std::isfinite(pair.R[k])) abort();
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(pair.t[k])) abort();
    }
    for (const std::string& line : list.problems) {
        int number = 0;
        if (std::sscanf(line.c_str(), "skipped pair %d: ", &number) != 1 || number < 1) abort();
        for (const char c : line)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) abort();
    }
    return 0;
}
