// matchFeatures and matchSIFTFeatures: match two feature files and write the match file.
#include <cstdio>
#include <future>
#include <string>

#include "cli/commandInputs.h"
#include "cli/commands.h"
#include "engine/features/feature.h"
#include "engine/features/matchFile.h"
#include "engine/match/matching.h"
#include "support/fileIdentity.h"
#include "support/outputFile.h"
#include "support/processMemory.h"
#include "support/threads.h"

namespace features {

namespace {

// Loads both files, the second on a thread of its own while this one loads the first, when there
// are threads to spare and both are regular files: a pipe might wait for a writer, and a failed
// first file must not leave the command waiting on the second.
void loadBoth(FeatureList& first, const char* firstPath, bool& firstLoaded, FeatureList& second, const char* secondPath,
              bool& secondLoaded, FeatureFileKind kind) {
    if (threadCount() < 2 || !isRegularFile(firstPath) || !isRegularFile(secondPath)) {
        firstLoaded = loadFeatureFile(first, firstPath, kind);
        secondLoaded = firstLoaded && loadFeatureFile(second, secondPath, kind);
        return;
    }
    std::future<bool> loading = runOnOwnThread([&] {
        preferHugePagesInThisThread();
        return loadFeatureFile(second, secondPath, kind);
    });
    firstLoaded = loadFeatureFile(first, firstPath, kind);
    secondLoaded = loading.get();
}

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
    bool firstLoaded = false, secondLoaded = false;
    loadBoth(first, firstPath, firstLoaded, second, secondPath, secondLoaded, kind);
    if (!firstLoaded) {
        printf("couldn't load feature file %s\n", firstPath);
        return -1;
    }
    if (!secondLoaded) {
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

}  // namespace features
