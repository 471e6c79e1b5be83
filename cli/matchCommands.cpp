// matchFeatures and matchSIFTFeatures: match two feature files and write the match file.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "engine/feature.h"
#include "engine/matching.h"

namespace {

using Loader = bool (FeatureList::*)(const std::string&);

// Writes the count of matches scoring strictly below the threshold, then those matches in order.
bool writeMatchFile(FILE* file, const FeatureMatchList& matches, double threshold) {
    int count = 0;
    for (const FeatureMatch& match : matches) {
        if (match.score < threshold) ++count;
    }
    fprintf(file, "%d\n", count);
    for (const FeatureMatch& match : matches) {
        if (match.score < threshold) fprintf(file, "%d %d %lf\n", match.id1, match.id2, match.score);
    }
    return !ferror(file);
}

int runMatchCommand(int argc, char** argv, Loader load) {
    int given = argc - 2;
    if (given != 4 && given != 5) {
        printf("usage: %s %s featurefile1 featurefile2 threshold matchfile [matchtype]\n", argv[0],
               argv[1]);
        return -1;
    }
    const char* firstPath = argv[2];
    const char* secondPath = argv[3];
    const char* matchPath = argv[5];
    int matchType = given == 5 ? argumentToInt(argv[6]) : 1;

    FeatureList first, second;
    if (!(first.*load)(firstPath)) {
        printf("couldn't load feature file %s\n", firstPath);
        return -1;
    }
    if (!(second.*load)(secondPath)) {
        printf("couldn't load feature file %s\n", secondPath);
        return -1;
    }
    double threshold = argumentToDouble(argv[4]);

    FeatureMatchList matches;
    double totalScore = 0.0;
    if (!matchFeatures(first, second, matches, totalScore, matchType)) {
        printf("matching failed, probably due to invalid match type\n");
        return -1;
    }

    FILE* file = fopen(matchPath, "w");
    if (file == nullptr) {
        printf("couldn't create match file %s\n", matchPath);
        return -1;
    }
    bool written = writeMatchFile(file, matches, threshold);
    if (fclose(file) != 0) written = false;
    if (!written) {
        printf("couldn't write match file %s\n", matchPath);
        return -1;
    }
    return 0;
}

}  // namespace

int matchFeaturesCommand(int argc, char** argv) {
    return runMatchCommand(argc, argv, &FeatureList::load);
}

int matchSIFTFeaturesCommand(int argc, char** argv) {
    return runMatchCommand(argc, argv, &FeatureList::loadSIFT);
}
