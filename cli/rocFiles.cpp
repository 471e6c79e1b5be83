/*
 * Writes a ROC curve, or just the area under it, as text with six decimals. Both writers turn a
 * failed open, write or close into a CError.
 */
#include "cli/rocFiles.h"

#include <cstdio>

#include "imagelib/image.h"

namespace {

// A failed write shows up at the latest when the buffer is flushed on closing.
bool closeCleanly(FILE* file) {
    // The error flag must be read before fclose, after which the stream can't be used any more.
    bool writeFailed = std::ferror(file) != 0;
    bool closeFailed = std::fclose(file) != 0;
    return !writeFailed && !closeFailed;
}

}  // namespace

void saveRoc(const char* path, const std::vector<double>& thresholds,
             const std::vector<ROCPoint>& curve) {
    FILE* file = std::fopen(path, "w");
    if (file == nullptr) throw CError("saveRoc: could not open %s", path);
    // readRocFile compares the first line with this exact text, so the two must change together.
    std::fprintf(file, "Threshold\tFP Rate\tTP Rate\n");
    // The shorter of the two lists sets the number of lines.
    for (size_t i = 0; i < curve.size() && i < thresholds.size(); ++i)
        std::fprintf(file, "%lf\t%lf\t%lf\n", thresholds[i], curve[i].falseRate, curve[i].trueRate);
    if (!closeCleanly(file)) throw CError("saveRoc: error closing file");
}

void saveAUC(const char* path, const std::vector<ROCPoint>& curve) {
    FILE* file = std::fopen(path, "w");
    if (file == nullptr) throw CError("saveAUC: could not open %s", path);
    std::fprintf(file, "%lf\n", areaUnderCurve(curve));
    if (!closeCleanly(file)) throw CError("saveAUC: error closing file");
}
