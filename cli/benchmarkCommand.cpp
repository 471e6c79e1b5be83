// benchmark: computes the features of img1.ppm ... img6.ppm in a folder, matches image 1 with
// each of the others and prints the average reprojection error and area under the ROC curve.
#include <FL/Fl_Shared_Image.H>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/commandInputs.h"
#include "cli/commands.h"
#include "engine/detect/detection.h"
#include "engine/evaluate/evaluation.h"
#include "engine/features/feature.h"
#include "engine/match/matching.h"
#include "engine/pixels/prepare.h"
#include "imagelib/image.h"
#include "engine/pixels/pictureReader.h"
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

// The work that runs on all threads: the six views are read and detected, and image 1 is matched
// with each other view as soon as both are there, so that no thread waits for the last view
// before matching starts.
// The Harris diagnostic images kept are those of the last view, the one read last when the views
// are read in turn. That view is detected first and its images are written on a thread of their
// own while the rest is done, since a file takes the disk's time to reach it rather than the
// processor's: under temporary names, which they take once every view is there.
class ViewsAndPairs {
public:
    ViewsAndPairs(const std::string& prefix, int featureType, bool harris, int matchType)
        : prefix_(prefix), featureType_(featureType), harris_(harris), views_(kImageCount), matches_(kImageCount) {
        matchable_ = matchTypeFromNumber(matchType, matchType_);
    }

    // The first six tasks detect the views, the last first; the others match image 1 with images
    // 2 to 6. Threads take the tasks in order, so a pair only ever waits for views that other
    // threads are detecting.
    void run() {
        try {
            parallelFor(2 * kImageCount - 1, threadCount(), [this](std::size_t task) {
                if (task < kImageCount) {
                    detect((task + kImageCount - 1) % kImageCount);
                } else {
                    matchPair(static_cast<int>(task) - kImageCount + 2);
                }
            });
        } catch (...) {
            // Views that were never taken up will not be done: the writing thread must not wait.
            {
                std::lock_guard<std::mutex> lock(mutex_);
                stopped_ = true;
            }
            viewsReady_.notify_all();
            throw;
        }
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
    // Waits for the last view's images; raises what kept them from their names, when every view is
    // there. Otherwise they are gone.
    void finishDiagnostics() {
        if (!written_.valid()) return;
        const std::exception_ptr failure = written_.get();
        if (failure) std::rethrow_exception(failure);
    }

private:
    void detect(std::size_t k) {
        struct MarkDone {
            ViewsAndPairs& all;
            std::size_t k;
            ~MarkDone() { all.viewDone(k); }
        } markDone{*this, k};
        HeldPicture picture;
        View& view = views_[k];
        view.loaded = loadView(prefix_, static_cast<int>(k) + 1, picture, view.messages);
        if (!view.loaded) return;
        const ImageRows rows(*picture);
        if (harris_ && k + 1 == kImageCount) {
            detectHarrisFeatures(rows, view.features, &view.diagnostics);
            numberFeatures(view.features);
            written_ = runOnOwnThread([this] { return writeDiagnostics(); });
        } else {
            detectFeatures(rows, view.features, featureType_, false);
        }
    }

    // On its own thread: the last view's images under temporary names, named once every view is
    // there. Returns the naming's failure.
    std::exception_ptr writeDiagnostics() {
        PreparedHarrisImages images(views_[kImageCount - 1].diagnostics);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            viewsReady_.wait(lock, [&] {
                return std::all_of(std::begin(done_), std::end(done_), [](bool d) { return d; }) || stopped_;
            });
            if (stopped_ || !allViewsLoaded()) return nullptr;
        }
        try {
            images.publish();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // Marks view k as done, detected or not: a pair or the writing thread waiting for it goes on.
    void viewDone(std::size_t k) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_[k] = true;
        }
        viewsReady_.notify_all();
    }

    void matchPair(int j) {
        if (!matchable_) return;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            viewsReady_.wait(lock, [&] { return done_[0] && done_[j - 1]; });
        }
        if (!views_[0].loaded || !views_[j - 1].loaded) return;
        double totalScore = 0.0;
        matchFeatures(views_[0].features, views_[j - 1].features, matches_[j - 1], totalScore, matchType_);
    }

    const std::string& prefix_;
    const int featureType_;
    const bool harris_;
    MatchType matchType_ = MatchType::nearestNeighbour;
    bool matchable_ = false;
    std::vector<View> views_;
    std::vector<FeatureMatchList> matches_;  // [j - 1]: image 1 with image j
    std::mutex mutex_;
    std::condition_variable viewsReady_;
    bool done_[kImageCount] = {};  // view k's detection has ended, with or without features
    bool stopped_ = false;         // the threads stopped on an exception
    // Last, so that a write still running is waited for before anything it uses goes.
    std::future<std::exception_ptr> written_;
};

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
        std::vector<bool> flags;
        markCorrectMatches(first, other, matches, H, flags, kCorrectMatchDistance, largestScore);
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

    ViewsAndPairs all(prefix, featureType, harris, matchType);
    all.run();
    std::vector<View>& views = all.views();
    // The command speaks in view order, exactly as one view after another would.
    fputs(views[0].messages.c_str(), stdout);
    if (!views[0].loaded) return -1;
    // The Harris diagnostic images are written where the first view would have written them, and
    // nothing the command says after them is printed before they have their names: if they cannot
    // be written, it says so and nothing else. With a view missing, they are those of the last
    // view before it, made again here.
    std::unique_ptr<PreparedHarrisImages> remade;
    if (harris && !all.allViewsLoaded())
        remade = std::make_unique<PreparedHarrisImages>(lastDiagnostics(prefix, views));
    std::string text;
    int status = -1;
    std::exception_ptr raised;
    try {
        status = judgePairs(prefix, all, text);
    } catch (...) {
        raised = std::current_exception();
    }
    // A failed write raises its error here, before anything said after it is printed.
    all.finishDiagnostics();
    if (remade) remade->publish();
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
