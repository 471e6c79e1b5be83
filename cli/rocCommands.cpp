// testMatch, testSIFTMatch, roc and rocSIFT: match two feature lists and judge the matches
// against a homography.
#include <cstdio>
#include <vector>

#include "cli/commandInputs.h"
#include "cli/commands.h"
#include "engine/evaluate/matchRoc.h"
#include "engine/features/feature.h"
#include "engine/match/matching.h"
#include "engine/features/rocFile.h"
#include "support/outputFile.h"

namespace features {

namespace {

// Backs four commands with two shared bodies, testMatch and roc, steered by the FeatureFileKind
// passed in. Both check the argument count first, then have loadAndMatch fill a MatchedPair, whose
// lists, matches and homography go together into the evaluation. testMatch prints one mean error,
// while roc turns the matches into a curve and writes two files from it. A failed step returns -1
// at once; success returns 0.
struct MatchedPair {
    FeatureList first;
    FeatureList second;
    Homography H;
    FeatureMatchList matches;
};

// Reads both lists and the homography, then matches. Every check comes before matching, so a
// failure prints its one line and nothing else.
bool loadAndMatch(const char* firstPath, const char* secondPath, const char* homographyPath, int matchType,
                  FeatureFileKind kind, MatchedPair& pair) {
    if (!loadFeatureFile(pair.first, firstPath, kind)) {
        printf("couldn't load feature file %s\n", firstPath);
        return false;
    }
    if (!loadFeatureFile(pair.second, secondPath, kind)) {
        printf(kind == FeatureFileKind::siftKeys ? "couldn't load SIFT feature file %s\n"
                                                 : "couldn't load feature file %s\n",
               secondPath);
        return false;
    }
    if (!loadHomography(homographyPath, pair.H)) return false;
    // Needed for the call but dropped afterwards: both commands judge the matches against H, not
    // by this score.
    double totalScore = 0.0;
    if (!matchFeatures(pair.first, pair.second, pair.matches, totalScore, matchType)) {
        matchingFailed();
        return false;
    }
    return true;
}

int testMatch(int argc, char** argv, FeatureFileKind kind) {
    const char* word = kind == FeatureFileKind::siftKeys ? "testSIFTMatch" : "testMatch";
    // The program name and the command word are left out: argc 6 gives 4, so argv[5] holds the
    // match type; argc 5 gives 3 and the type falls back to 1.
    int count = argc - 2;
    if (count != 3 && count != 4) {
        printf("usage: %s %s featurefile1 featurefile2 homographyfile [matchtype]\n", argv[0], word);
        return -1;
    }
    int matchType = count == 4 ? argumentToInt(argv[5]) : 1;
    MatchedPair pair;
    if (!loadAndMatch(argv[2], argv[3], argv[4], matchType, kind, pair)) return -1;
    printf("%f\n", meanMatchError(pair.first, pair.second, pair.matches, pair.H));
    return 0;
}

int roc(int argc, char** argv, FeatureFileKind kind) {
    const bool keys = kind == FeatureFileKind::siftKeys;
    const char* word = keys ? "rocSIFT" : "roc";
    int count = argc - 2;
    if (count != 5 && count != 6) {
        printf(
            "usage: %s %s featurefile1 featurefile2 homographyfile [matchtype] rocfilename "
            "aucfilename\n",
            argv[0], word);
        return -1;
    }
    int matchType = count == 6 ? argumentToInt(argv[5]) : 1;
    // Counted from the end because the optional match type shifts the paths: with argc 7 they are
    // argv[5] and argv[6], with argc 8 argv[6] and argv[7].
    const char* rocPath = argv[argc - 2];
    const char* aucPath = argv[argc - 1];
    // Checked before anything is loaded, so a refusal costs no matching work.
    if (!outputsAreSafe({rocPath, aucPath}, {argv[2], argv[3], argv[4]}, OneFileForTwoOutputs::laterReplacesEarlier))
        return -1;
    MatchedPair pair;
    if (!loadAndMatch(argv[2], argv[3], argv[4], matchType, kind, pair)) return -1;

    // The curve goes into both files, the thresholds into the ROC file alone.
    const MatchesRoc roc = rocOfMatches(pair.first, pair.second, pair.matches, pair.H);
    // Both files are complete before either replaces its target, so a failure keeps both old ones.
    OutputFile rocFile(rocPath), aucFile(aucPath);
    if (!rocFile.open()) {
        printf("saveRoc: could not open %s\n", rocPath);
        return -1;
    }
    // This only prepares the ROC file; the AUC file must also get through its own finish before
    // the first publish.
    if (!rocFile.write(rocFileText(roc.thresholds, roc.curve)) || !rocFile.finish()) {
        printf("saveRoc: error closing file %s: %s\n", rocPath, rocFile.reason().c_str());
        return -1;
    }
    if (!aucFile.open()) {
        printf("saveAUC: could not open %s\n", aucPath);
        return -1;
    }
    if (!aucFile.write(aucFileText(roc.curve)) || !aucFile.finish()) {
        printf("saveAUC: error closing file %s: %s\n", aucPath, aucFile.reason().c_str());
        return -1;
    }
    if (!rocFile.publish()) {
        printf("saveRoc: error closing file %s: %s\n", rocPath, rocFile.reason().c_str());
        return -1;
    }
    printf(keys ? "\nSIFT roc file complete.\n" : "\nroc file complete.\n");
    // The ROC file is in place and its success line printed by now, so a failure here is reported
    // after that line and still returns -1.
    if (!aucFile.publish()) {
        printf("saveAUC: error closing file %s: %s\n", aucPath, aucFile.reason().c_str());
        return -1;
    }
    printf(keys ? "\nSIFT auc file complete.\n" : "\nauc file complete.\n");
    return 0;
}

}  // namespace

int testMatchCommand(int argc, char** argv) { return testMatch(argc, argv, FeatureFileKind::features); }
int testSIFTMatchCommand(int argc, char** argv) { return testMatch(argc, argv, FeatureFileKind::siftKeys); }
int rocCommand(int argc, char** argv) { return roc(argc, argv, FeatureFileKind::features); }
int rocSIFTCommand(int argc, char** argv) { return roc(argc, argv, FeatureFileKind::siftKeys); }

}  // namespace features
