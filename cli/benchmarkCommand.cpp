// benchmark: computes the features of img1.ppm ... img6.ppm in a folder, matches image 1 with
// each of the others and prints the average reprojection error and area under the ROC curve.
#include <cstdio>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "cli/commandInputs.h"
#include "cli/commands.h"
#include "engine/detect/detection.h"
#include "engine/evaluate/featureSources.h"
#include "engine/evaluate/matchRoc.h"
#include "engine/evaluate/sequenceEvaluation.h"
#include "engine/features/feature.h"
#include "engine/match/matching.h"
#include "support/fileIdentity.h"
#include "support/inputFile.h"
#include "support/threads.h"

namespace features {

namespace {

constexpr int kImageCount = 6;
constexpr double kPairCount = 5.0;

// "dir" and "dir/" name the same files; an empty folder name means the current folder.
std::string folderPrefix(const char* imageDir) {
    std::string prefix = imageDir;
    if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\') prefix += '/';
    return prefix;
}

struct View {
    std::string messages;  // the lines the command prints about the view
    bool loaded = false;
    FeatureList features;
};

// Reads view k (image k + 1) of the set and detects its features; with diagnostics given, the
// Harris detector fills them instead of writing any file.
void loadView(const std::string& prefix, int featureType, std::size_t k, View& view,
              HarrisDiagnosticImages* diagnostics) {
    const std::string number = std::to_string(k + 1);
    const std::string path = prefix + "img" + number + ".ppm";
    // A file that cannot be opened or is no regular file gets the command's own line alone; a
    // refused picture says why first.
    const ViewPicture picture = readViewPicture(path);
    if (!picture.problem.empty() && inputOpens(path) && isRegularFile(path)) view.messages += picture.problem + "\n";
    if (!picture.picture) {
        view.messages += "couldn't load image " + number + "\n";
        return;
    }
    // Detectors read the decoded picture's rows; only one without a pixel array is refused here.
    if (!picture.hasPixels) {
        view.messages += "couldn't convert image " + number + " to RGB format\n";
        return;
    }
    view.messages += "computing features for image " + number + "\n";
    view.loaded = true;
    if (diagnostics != nullptr) {
        detectHarrisFeatures(picture.rows(), view.features, diagnostics);
        numberFeatures(view.features);
    } else {
        detectFeatures(picture.rows(), view.features, featureType, false);
    }
}

// The six views read and detected, and image 1 matched with each other view as soon as both are
// there, on the engine's sequence tasks.
// The Harris diagnostic images kept are those of the last view, the one read last when the views
// are read in turn. They are written on a thread of their own while the rest is done, since a file
// takes the disk's time to reach it rather than the processor's: under temporary names, which they
// take only once every view is there.
class ViewsAndPairs {
public:
    ViewsAndPairs(const std::string& prefix, int featureType, bool harris, int matchType)
        : prefix_(prefix), featureType_(featureType), harris_(harris), views_(kImageCount), matches_(kImageCount) {
        matchable_ = matchTypeFromNumber(matchType, matchType_);
    }

    void run() {
        // The tasks take image 1 first, then the others from the last, so that the Harris images
        // are written while the rest is detected.
        auto viewOf = [](std::size_t task) { return task == 0 ? 0 : kImageCount - task; };
        SequenceTasks unit;
        unit.views = kImageCount - 1;
        unit.load = [this, viewOf](std::size_t task, FeatureList&, ImageSize&) { return load(viewOf(task)); };
        unit.pair = [this, viewOf](std::size_t task, const FeatureList&, ImageSize, const FeatureList&, ImageSize) {
            if (!matchable_) return;
            const std::size_t k = viewOf(task);
            double totalScore = 0.0;
            matchFeatures(views_[0].features, views_[k].features, matches_[k], totalScore, matchType_);
        };
        runSequenceTasks({unit}, {0}, threadCount(), {});
    }

    std::vector<View>& views() { return views_; }
    // Whether the match type is one there is.
    bool matchable() const { return matchable_; }
    bool allViewsLoaded() const {
        for (const View& view : views_) {
            if (!view.loaded) return false;
        }
        return true;
    }
    // Image 1's matches with image j (2 to 6); empty when the match type is unknown or a view is
    // missing.
    const FeatureMatchList& matches(int j) const { return matches_[j - 1]; }
    // The last view's images, written under temporary names, when every view is there; raises
    // what kept them from being written. Null otherwise: then they are gone.
    std::unique_ptr<PreparedHarrisImages> lastViewImages() {
        if (!written_.valid()) return nullptr;
        std::unique_ptr<PreparedHarrisImages> images = written_.get();
        if (!allViewsLoaded()) return nullptr;
        return images;
    }

private:
    // The views' features stay here, where the pairs and the averages read them.
    bool load(std::size_t k) {
        View& view = views_[k];
        if (!harris_ || k + 1 != kImageCount) {
            loadView(prefix_, featureType_, k, view, nullptr);
            return view.loaded;
        }
        loadView(prefix_, featureType_, k, view, &diagnostics_);
        if (view.loaded)
            written_ = runOnOwnThread([this] { return std::make_unique<PreparedHarrisImages>(diagnostics_); });
        return view.loaded;
    }

    const std::string& prefix_;
    const int featureType_;
    const bool harris_;
    MatchType matchType_ = MatchType::nearestNeighbour;
    bool matchable_ = false;
    std::vector<View> views_;
    std::vector<FeatureMatchList> matches_;  // [j - 1]: image 1 with image j
    HarrisDiagnosticImages diagnostics_;     // of the last view, for the Harris detector
    // Last, so that a write still running is waited for before anything it uses goes.
    std::future<std::unique_ptr<PreparedHarrisImages>> written_;
};

// The diagnostic images of the last view read before the first missing one, as when every view
// wrote them in turn, made again here.
HarrisDiagnosticImages lastDiagnostics(const std::string& prefix, const std::vector<View>& views) {
    std::size_t lastLoaded = 0;
    while (lastLoaded < views.size() && views[lastLoaded].loaded) ++lastLoaded;
    HarrisDiagnosticImages diagnostics;
    View again;
    loadView(prefix, featureTypeNumber(FeatureType::harris), lastLoaded - 1, again, &diagnostics);
    return diagnostics;
}

// What the command says after the first view: the other views' lines, then each pair's and the
// averages, added to text. Returns the command's status.
int judgePairs(const std::string& prefix, ViewsAndPairs& all, std::string& text) {
    std::vector<View>& views = all.views();
    for (int k = 1; k < kImageCount; ++k) {
        text += views[k].messages;
        if (!views[k].loaded) return -1;
    }
    double errorSum = 0.0;
    double aucSum = 0.0;
    // Kept across pairs: later pairs sweep their thresholds up to the largest score seen so far.
    double largestScore = 0.0;
    for (int j = 2; j <= kImageCount; ++j) {
        Homography H;
        if (!loadHomography(prefix + "H1to" + std::to_string(j) + "p", H, &text)) return -1;
        text += "matching image 1 with image " + std::to_string(j) + "\n";
        text += kMatchingBanner;
        if (!all.matchable()) {
            text += kMatchingFailedLine;
            return -1;
        }
        const FeatureList& first = views[0].features;
        const FeatureList& other = views[j - 1].features;
        const FeatureMatchList& matches = all.matches(j);
        errorSum += meanMatchError(first, other, matches, H);
        const MatchesRoc roc = rocOfMatches(first, other, matches, H, largestScore);
        largestScore = roc.largestScore;
        aucSum += roc.area;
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

    ViewsAndPairs all(prefix, featureType, harris, matchType);
    all.run();
    std::vector<View>& views = all.views();
    // The command speaks in view order, exactly as one view after another would.
    fputs(views[0].messages.c_str(), stdout);
    if (!views[0].loaded) return -1;
    // The Harris diagnostic images are written where the first view would have written them, and
    // nothing the command says after them is printed before they have their names: if they cannot
    // be written, it says so and nothing else. With a view missing, they are those of the last
    // view before it.
    std::unique_ptr<PreparedHarrisImages> images = all.lastViewImages();
    if (harris && !all.allViewsLoaded())
        images = std::make_unique<PreparedHarrisImages>(lastDiagnostics(prefix, views));
    std::string text;
    int status = -1;
    std::exception_ptr raised;
    try {
        status = judgePairs(prefix, all, text);
    } catch (...) {
        raised = std::current_exception();
    }
    if (images) images->publish();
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

}  // namespace features
