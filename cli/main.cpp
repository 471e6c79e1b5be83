// Entry point: runs one command, lists them, or starts the viewer.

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
    const char* summary;  // the one line of `features --help`
};

// Compared in this order, exactly and with case.
const CommandEntry kCommands[] = {
    {"computeFeatures", computeFeaturesCommand, "detects features in a picture and writes a feature file"},
    {"matchFeatures", matchFeaturesCommand, "matches two feature files and writes a match file"},
    {"matchSIFTFeatures", matchSIFTFeaturesCommand, "matches two SIFT key files and writes a match file"},
    {"testMatch", testMatchCommand, "prints the mean reprojection error of the matches of two feature files"},
    {"testSIFTMatch", testSIFTMatchCommand, "the same for two SIFT key files"},
    {"benchmark", benchmarkCommand, "detects, matches and judges the five pairs of a six-view test set"},
    {"rocSIFT", rocSIFTCommand, "writes the ROC curve and its area for two SIFT key files"},
    {"roc", rocCommand, "writes the ROC curve and its area for two feature files"},
    {"drawMatches", drawMatchesCommand, "draws two pictures side by side with their matches, as PNG"},
    {"plotRoc", plotRocCommand, "draws ROC curves in one SVG figure"},
    {"makeSequence", makeSequenceCommand, "makes a six-view test set with homographies from one photo"},
    {"makeScene", makeSceneCommand, "renders views of a textured 3D scene with their cameras as a pair list"},
    {"evaluate", evaluateCommand, "judges feature sources over every sequence of a dataset"},
    {"mergeEvaluations", mergeEvaluationsCommand, "joins the CSV files of evaluate's shards"},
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

// Every command with its line; the program alone opens the viewer.
void printHelp(const char* program) {
    printf("usage: %s COMMAND [arguments]\n", program);
    printf("commands:\n");
    for (const CommandEntry& command : kCommands) printf("  %-18s %s\n", command.word, command.summary);
    printf("With no command, the program opens the interactive viewer. A command with no arguments\n"
           "prints its usage; drawMatches, plotRoc, makeSequence, makeScene, evaluate and\n"
           "mergeEvaluations also take --help.\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return startViewer();
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "help") == 0) {
        printHelp(argv[0]);
        return 0;
    }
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
