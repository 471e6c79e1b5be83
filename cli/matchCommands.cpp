// matchFeatures and matchSIFTFeatures: match two feature files and write the match file.
#include <cstdio>
#include <string>

#include "cli/commandInputs.h"
#include "cli/commands.h"
#include "engine/feature.h"
#include "engine/matchFile.h"
#include "engine/matching.h"
#include "support/outputFile.h"

namespace {

int runMatchCommand(int argc, char** argv, FeatureFileKind kind) {
    int given = argc - 2;
    if (given != 4 && given != 5) {
        printf("usage: %s %s featurefile1 featurefile2 threshold matchfile [matchtype]\n", argv[0], argv[1]);
        return -1;
    }
    const char* firstPath = argv[2];
    const char* secondPath = argv[3];
    const char* matchPath = argv[5];
    int matchType = given == 5 ? argumentToInt(argv[6]) : 1;
    if (!outputsAreSafe({matchPath}, {firstPath, secondPath})) return -1;

    FeatureList first, second;
    if (!loadFeatureFile(first, firstPath, kind)) {
        printf("couldn't load feature file %s\n", firstPath);
        return -1;
    }
    if (!loadFeatureFile(second, secondPath, kind)) {
        printf("couldn't load feature file %s\n", secondPath);
        return -1;
    }
    double threshold = argumentToDouble(argv[4]);

    FeatureMatchList matches;
    double totalScore = 0.0;
    if (!matchFeatures(first, second, matches, totalScore, matchType)) return matchingFailed();

    OutputFile file(matchPath);
    if (!file.open()) {
        printf("couldn't create match file %s: %s\n", matchPath, file.reason().c_str());
        return -1;
    }
    if (!file.write(matchFileText(matches, threshold)) || !file.commit()) {
        printf("couldn't write match file %s: %s\n", matchPath, file.reason().c_str());
        return -1;
    }
    return 0;
}

}  // namespace

int matchFeaturesCommand(int argc, char** argv) { return runMatchCommand(argc, argv, FeatureFileKind::features); }

int matchSIFTFeaturesCommand(int argc, char** argv) { return runMatchCommand(argc, argv, FeatureFileKind::siftKeys); }
