// Entry point: registers the image readers, then runs one command or starts the viewer.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

#include "cli/commands.h"
#include "support/processMemory.h"
#include "viewer/viewer.h"

using namespace features;

namespace {

struct CommandEntry {
    const char* word;
    int (*run)(int argc, char** argv);
};

// Compared in this order, exactly and with case.
const CommandEntry kCommands[] = {
    {"computeFeatures", computeFeaturesCommand},
    {"matchFeatures", matchFeaturesCommand},
    {"matchSIFTFeatures", matchSIFTFeaturesCommand},
    {"testMatch", testMatchCommand},
    {"testSIFTMatch", testSIFTMatchCommand},
    {"benchmark", benchmarkCommand},
    {"rocSIFT", rocSIFTCommand},
    {"roc", rocCommand},
    {"drawMatches", drawMatchesCommand},
    {"plotRoc", plotRocCommand},
    {"makeSequence", makeSequenceCommand},
    {"evaluate", evaluateCommand},
    {"mergeEvaluations", mergeEvaluationsCommand},
};

void printUsage(const char* program) {
    printf("usage:\n");
    printf("\t%s\n", program);
    printf("\t%s computeFeatures imagefile featurefile [featuretype]\n", program);
    printf("\t%s matchFeatures featurefile1 featurefile2 threshold matchfile [matchtype]\n", program);
    printf("\t%s matchSIFTFeatures featurefile1 featurefile2 threshold matchfile [matchtype]\n", program);
    printf("\t%s rocSIFT featurefile1 featurefile2 homographyfile [matchtype] rocfilename aucfilename\n", program);
    printf("\t%s roc featurefile1 featurefile2 homographyfile [matchtype] rocfilename aucfilename\n", program);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return startViewer();
    // Past a file-size limit a write then fails with a reason instead of killing the process.
    signal(SIGXFSZ, SIG_IGN);
    for (const CommandEntry& command : kCommands) {
        if (strcmp(argv[1], command.word) != 0) continue;
        keepFreedMemoryForReuse();
        // Unwinding removes every unfinished output file, so running out of memory anywhere leaves
        // the previous files as they were.
        try {
            return command.run(argc, argv);
        } catch (const std::bad_alloc&) {
            fflush(stdout);
            printf("out of memory while running %s\n", command.word);
            return -1;
        }
    }
    printUsage(argv[0]);
    return -1;
}
