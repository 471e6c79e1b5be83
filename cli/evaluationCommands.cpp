// testMatch, testSIFTMatch, roc and rocSIFT: match two feature lists and judge the matches
// against a homography.
#include <cstdio>
#include <vector>

#include "cli/commands.h"
#include "cli/loadHomography.h"
#include "cli/rocFiles.h"
#include "engine/evaluation.h"
#include "engine/feature.h"
#include "engine/matching.h"
#include "imagelib/image.h"

namespace {

// A correct match lies within this many pixels of where the homography sends its feature.
constexpr double kMaxDistance = 5.0;

// Everything one comparison needs, filled in order by loadAndMatch. After a failure it may be
// partly filled, and both callers return without using it.
struct MatchedPair {
    FeatureList first;
    FeatureList second;
    Homography H;
    FeatureMatchList matches;
};

// Reads both lists and the homography, then matches. Every check comes before matching, so a
// failure prints its one line and nothing else.
bool loadAndMatch(const char* path1, const char* path2, const char* homographyPath, int matchType,
                  bool sift, MatchedPair& pair) {
    // The flag picks the reader for both lists alike, so the two files of one call must be in the
    // same format.
    bool loaded1 = sift ? pair.first.loadSIFT(path1) : pair.first.load(path1);
    if (!loaded1) {
        printf("couldn't load feature file %s\n", path1);
        return false;
    }
    bool loaded2 = sift ? pair.second.loadSIFT(path2) : pair.second.load(path2);
    if (!loaded2) {
        printf(sift ? "couldn't load SIFT feature file %s\n" : "couldn't load feature file %s\n", path2);
        return false;
    }
    if (!loadHomography(homographyPath, pair.H)) return false;
    double totalScore = 0.0;
    // An unknown match type is only found out here, after the three files have been read.
    // totalScore is needed for the call but not used afterwards.
    if (!matchFeatures(pair.first, pair.second, pair.matches, totalScore, matchType)) {
        printf("matching failed, probably due to invalid match type\n");
        return false;
    }
    return true;
}

// Shared body of testMatch and testSIFTMatch, which differ in the reader and the command word in
// the usage line. On success it prints one number, the result of meanMatchError.
int testMatch(int argc, char** argv, bool sift) {
    const char* word = sift ? "testSIFTMatch" : "testMatch";
    // Leaves out the program name and the command word: three arguments remain without a match
    // type and four with one, which is then argv[5].
    int count = argc - 2;
    if (count != 3 && count != 4) {
        printf("usage: %s %s featurefile1 featurefile2 homographyfile [matchtype]\n", argv[0], word);
        return -1;
    }
    int matchType = count == 4 ? argumentToInt(argv[5]) : 1;
    MatchedPair pair;
    if (!loadAndMatch(argv[2], argv[3], argv[4], matchType, sift, pair)) return -1;
    printf("%f\n", meanMatchError(pair.first, pair.second, pair.matches, pair.H));
    return 0;
}

// Shared body of roc and rocSIFT: matches the lists, flags the correct matches, turns the flags
// into a curve over score thresholds and writes the curve and its area file.
int roc(int argc, char** argv, bool sift) {
    const char* word = sift ? "rocSIFT" : "roc";
    int count = argc - 2;
    if (count != 5 && count != 6) {
        printf("usage: %s %s featurefile1 featurefile2 homographyfile [matchtype] rocfilename "
               "aucfilename\n",
               argv[0], word);
        return -1;
    }
    // The optional match type stands before the two output names, so argv[5] is the match type
    // only when six arguments are given; with five it is already the ROC file name.
    int matchType = count == 6 ? argumentToInt(argv[5]) : 1;
    // Counted from the end because the match type shifts them: positions 5 and 6 without it, 6 and
    // 7 with it.
    const char* rocPath = argv[argc - 2];
    const char* aucPath = argv[argc - 1];
    MatchedPair pair;
    if (!loadAndMatch(argv[2], argv[3], argv[4], matchType, sift, pair)) return -1;

    std::vector<bool> flags;
    double largestScore = 0.0;
    markCorrectMatches(pair.first, pair.second, pair.matches, pair.H, flags, kMaxDistance,
                       largestScore);
    // The thresholds derive from the largest score that markCorrectMatches reported, so the
    // marking has to come first. The same list goes into the curve and into the file.
    std::vector<double> thresholds = rocThresholds(largestScore);
    std::vector<ROCPoint> curve = buildRocCurve(pair.matches, flags, thresholds);
    // The files are written one after the other, each announced once its save returns. When
    // saveAUC throws, the ROC file has been saved and its line printed already, and the command
    // still returns -1.
    try {
        saveRoc(rocPath, thresholds, curve);
        printf(sift ? "\nSIFT roc file complete.\n" : "\nroc file complete.\n");
        saveAUC(aucPath, curve);
        printf(sift ? "\nSIFT auc file complete.\n" : "\nauc file complete.\n");
    } catch (const CError& error) {
        printf("%s\n", error.message);
        return -1;
    }
    return 0;
}

}  // namespace

int testMatchCommand(int argc, char** argv) { return testMatch(argc, argv, false); }
int testSIFTMatchCommand(int argc, char** argv) { return testMatch(argc, argv, true); }
int rocCommand(int argc, char** argv) { return roc(argc, argv, false); }
int rocSIFTCommand(int argc, char** argv) { return roc(argc, argv, true); }
