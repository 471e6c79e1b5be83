// benchmark: computes the features of img1.ppm ... img6.ppm in a folder, matches image 1 with
// each of the others and prints the average reprojection error and area under the ROC curve.
#include <FL/Fl_Shared_Image.H>

#include <cstdio>
#include <exception>
#include <future>
#include <string>
#include <vector>

#include "cli/commandInputs.h"
#include "cli/commands.h"
#include "engine/detection.h"
#include "engine/evaluation.h"
#include "engine/feature.h"
#include "engine/matching.h"
#include "engine/prepare.h"
#include "imagelib/image.h"
#include "support/pictureReader.h"
#include "support/threads.h"

namespace {

constexpr int kImageCount = 6;
constexpr double kPairCount = 5.0;

// "dir" and "dir/" name the same files; an empty folder name means the current folder.
std::string folderPrefix(const char* imageDir) {
    std::string prefix = imageDir;
    if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\') prefix += '/';
    return prefix;
}

// Reads image i of the set into image; the lines the command prints about it go to messages.
bool loadView(const std::string& prefix, int i, HeldPicture& held, std::string& messages) {
    std::string path = prefix + "img" + std::to_string(i) + ".ppm";
    // Read as the detection path reads: quietly, refusing headers the file cannot back. A file
    // that cannot be opened gets the command's own line alone; a refused one says why first.
    PictureProblem problem;
    held.reset(readPicture(path.c_str(), kDetectionPictureLimits, problem));
    if (problem == PictureProblem::tooLarge || problem == PictureProblem::damaged)
        messages += "image " + path + ": " + pictureProblemText(problem) + "\n";
    if (!held) {
        messages += "couldn't load image " + std::to_string(i) + "\n";
        return false;
    }
    // Detectors read the decoded picture's rows; only one without a pixel array is refused here.
    if (!pictureHasPixels(held.get())) {
        messages += "couldn't convert image " + std::to_string(i) + " to RGB format\n";
        return false;
    }
    messages += "computing features for image " + std::to_string(i) + "\n";
    return true;
}

struct View {
    std::string messages;
    bool loaded = false;
    FeatureList features;
    HarrisDiagnosticImages diagnostics;  // of the last view, for the Harris detector
};

// The six views are read and detected on all threads. The Harris diagnostic images kept are
// those of the last view, the one read last when the views are read in turn.
void detectViews(const std::string& prefix, int featureType, bool harris, std::vector<View>& views) {
    views.assign(kImageCount, View());
    parallelFor(kImageCount, threadCount(), [&](std::size_t k) {
        HeldPicture picture;
        View& view = views[k];
        view.loaded = loadView(prefix, static_cast<int>(k) + 1, picture, view.messages);
        if (!view.loaded) return;
        const ImageRows rows(*picture);
        if (harris && k + 1 == kImageCount) {
            detectHarrisFeatures(rows, view.features, &view.diagnostics);
            numberFeatures(view.features);
        } else {
            detectFeatures(rows, view.features, featureType, false);
        }
    });
}

// The diagnostic images of the last view read before the first missing one, as when every view
// wrote them in turn. Only when a view is missing are that view's images made again.
const HarrisDiagnosticImages& lastDiagnostics(const std::string& prefix, std::vector<View>& views) {
    int lastLoaded = 0;
    while (lastLoaded < kImageCount && views[lastLoaded].loaded) ++lastLoaded;
    if (lastLoaded < kImageCount) {
        HeldPicture picture;
        std::string ignored;
        FeatureList unused;
        if (loadView(prefix, lastLoaded, picture, ignored))
            detectHarrisFeatures(ImageRows(*picture), unused, &views[lastLoaded - 1].diagnostics);
    }
    return views[lastLoaded - 1].diagnostics;
}

// What the command says after the first view: the other views' lines, then each pair's and the
// averages, added to text. Returns the command's status.
int matchPairs(const std::string& prefix, int matchType, std::vector<View>& views, std::string& text) {
    for (int k = 1; k < kImageCount; ++k) {
        text += views[k].messages;
        if (!views[k].loaded) return -1;
    }
    std::vector<FeatureList> features(kImageCount);
    for (int k = 0; k < kImageCount; ++k) features[k].swap(views[k].features);

    double errorSum = 0.0;
    double aucSum = 0.0;
    // Kept across pairs: later pairs sweep their thresholds up to the largest score seen so far.
    double largestScore = 0.0;
    FeatureMatchList matches;
    for (int j = 2; j <= kImageCount; ++j) {
        Homography H;
        if (!loadHomography(prefix + "H1to" + std::to_string(j) + "p", H, &text)) return -1;
        matches.clear();
        text += "matching image 1 with image " + std::to_string(j) + "\n";
        text += kMatchingBanner;
        MatchType type;
        if (!matchTypeFromNumber(matchType, type)) {
            text += kMatchingFailedLine;
            return -1;
        }
        double totalScore = 0.0;
        matchFeatures(features[0], features[j - 1], matches, totalScore, type);
        errorSum += meanMatchError(features[0], features[j - 1], matches, H);
        std::vector<bool> flags;
        markCorrectMatches(features[0], features[j - 1], matches, H, flags, kCorrectMatchDistance, largestScore);
        std::vector<ROCPoint> curve = buildRocCurve(matches, flags, rocThresholds(largestScore));
        aucSum += areaUnderCurve(curve);
    }
    char line[128];
    std::snprintf(line, sizeof line, "\naverage error: %f pixels\n", errorSum / kPairCount);
    text += line;
    std::snprintf(line, sizeof line, "\naverage AUC: %f\n", aucSum / kPairCount);
    text += line;
    return 0;
}

int runBenchmark(int argc, char** argv) {
    int count = argc - 2;
    if (count != 1 && count != 3) {
        printf("usage: %s benchmark imagedir [featuretype matchtype]\n", argv[0]);
        return -1;
    }
    int featureType = count == 3 ? argumentToInt(argv[3]) : 1;
    int matchType = count == 3 ? argumentToInt(argv[4]) : 1;
    std::string prefix = folderPrefix(argv[2]);
    FeatureType type;
    const bool harris = featureTypeFromNumber(featureType, type) && type == FeatureType::harris;
    if (harris) {
        std::vector<std::string> inputs;
        for (int i = 1; i <= kImageCount; ++i) {
            inputs.push_back(prefix + "img" + std::to_string(i) + ".ppm");
            if (i > 1) inputs.push_back(prefix + "H1to" + std::to_string(i) + "p");
        }
        if (!outputsAreSafe({kHarrisStrengthFile, kHarrisMaximaFile}, inputs)) return -1;
    }

    std::vector<View> views;
    detectViews(prefix, featureType, harris, views);
    // The command speaks in view order, exactly as one view after another would.
    fputs(views[0].messages.c_str(), stdout);
    if (!views[0].loaded) return -1;
    // The Harris diagnostic images are written where the first view would have written them. A
    // file reaches the disk before it takes its name, which takes the disk's time rather than the
    // processor's; so they are written while the pairs are matched, and nothing the command says
    // after them is printed before they are: if they cannot be written, it says so and nothing else.
    std::future<void> written;
    if (harris) {
        const HarrisDiagnosticImages& diagnostics = lastDiagnostics(prefix, views);
        written = std::async(std::launch::async, [&diagnostics] { writeHarrisDiagnosticImages(diagnostics); });
    }
    std::string text;
    int status = -1;
    std::exception_ptr raised;
    try {
        status = matchPairs(prefix, matchType, views, text);
    } catch (...) {
        raised = std::current_exception();
    }
    // A failed write raises its error here, before anything said after it is printed.
    if (written.valid()) written.get();
    fputs(text.c_str(), stdout);
    if (raised) std::rethrow_exception(raised);
    return status;
}

}  // namespace

int benchmarkCommand(int argc, char** argv) {
    // The image library raises CError, for one when the Harris diagnostic images cannot be
    // written into the current folder.
    try {
        return runBenchmark(argc, argv);
    } catch (const CError& error) {
        printf("%s\n", error.message);
        return -1;
    }
}
