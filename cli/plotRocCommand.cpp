// plotRoc: ROC files drawn as curves in one SVG picture, each with its area under the curve.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/overwriteGuard.h"
#include "cli/rocFileReader.h"
#include "cli/rocPlot.h"

namespace {

bool writeText(const char* path, const std::string& text) {
    FILE* file = fopen(path, "wb");
    if (file == nullptr) return false;
    bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = fclose(file) == 0 && ok;
    if (!ok) remove(path);
    return ok;
}

}  // namespace

int plotRocCommand(int argc, char** argv) {
    if (argc < 4) {
        printf("usage: %s plotRoc out.svg rocfile [rocfile ...]\n", argv[0]);
        return -1;
    }
    if (!mayOverwrite(argv[2], {"<?xml", "<svg"})) {
        printf("won't overwrite %s: it is not an SVG picture\n", argv[2]);
        return -1;
    }
    std::vector<RocSeries> series;
    for (int i = 3; i < argc; ++i) {
        RocSeries s;
        s.name = argv[i];
        std::string problem;
        if (!readRocFile(argv[i], s.curve, problem)) {
            printf("couldn't read roc file %s: %s\n", argv[i], problem.c_str());
            return -1;
        }
        s.area = areaUnderCurve(s.curve);
        series.push_back(s);
    }
    if (!writeText(argv[2], drawRocPlot(series))) {
        printf("couldn't write %s\n", argv[2]);
        return -1;
    }
    printf("wrote %s: %zu %s\n", argv[2], series.size(), series.size() == 1 ? "curve" : "curves");
    return 0;
}
