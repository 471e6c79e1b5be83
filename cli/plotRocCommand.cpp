// plotRoc: ROC files drawn as curves in one SVG picture, each with its area under the curve.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commandInputs.h"
#include "cli/commands.h"
#include "cli/overwriteGuard.h"
#include "engine/features/rocFile.h"
#include "pictures/rocPlot.h"
#include "support/outputFile.h"

namespace features {

// Turns one or more ROC files into a single SVG figure. The output name is checked before any
// input is read, then the curves are loaded in argument order, each with its area. The picture is
// written only after every file has been read, so one unreadable file ends the command with -1 and
// no picture written.
int plotRocCommand(int argc, char** argv) {
    const char* arguments = "out.svg rocfile [rocfile ...]";
    if (printedHelp(argc, argv, arguments,
                    "Draws the ROC curves of roc and rocSIFT files in one SVG figure, with the diagonal and a\n"
                    "legend of the file names and the areas under the curves.\n"))
        return 0;
    // Four entries are the least that work: program, command, output and one ROC file.
    if (argc < 4) {
        printf("usage: %s plotRoc %s\n", argv[0], arguments);
        return -1;
    }
    if (!outputsAreSafe({argv[2]}, std::vector<std::string>(argv + 3, argv + argc))) return -1;
    // With "plotRoc a.roc b.roc", a.roc lands in the output's place and is refused unless it is
    // empty or missing. The match is at the very first byte, so an SVG that starts with a blank
    // line is refused too.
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
    std::string problem;
    if (!writeWholeFile(argv[2], drawRocPlot(series), problem)) {
        printf("%s\n", problem.c_str());
        return -1;
    }
    printf("wrote %s: %zu %s\n", argv[2], series.size(), series.size() == 1 ? "curve" : "curves");
    return 0;
}

}  // namespace features
