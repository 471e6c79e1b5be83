// ROC files, as plotRoc reads them: a curve of rates within 0 to 1, or a refusal with a reason.
#include <cstdlib>

#include "engine/features/rocFile.h"
#include "fuzz/fuzzSupport.h"

using namespace features;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz::writeScratch("input.roc", data, size);
    std::vector<ROCPoint> curve;
    std::string problem;
    if (readRocFile(path, curve, problem)) {
        if (curve.empty()) abort();
        for (const ROCPoint& p : curve)
            if (!(p.trueRate >= 0 && p.trueRate <= 1 && p.falseRate >= 0 && p.falseRate <= 1)) abort();
    } else if (problem.empty()) {
        abort();
    }
    return 0;
}
