// Homography estimation from a pair's ratio-test matches, ours (the RANSAC evaluate runs) against
// OpenCV's findHomography (RANSAC, the same 3-pixel threshold, iteration budget and confidence),
// on the same matches: Harris, oriented patches and SIFT keys over the shipped sequences (coffee,
// rocket) and the Oxford ones (graf, boat). Each run also reports both estimates' homography
// accuracy at 1, 3, 5 and 10 pixels as counters, so accuracy and time come from one run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <limits>
#include <string>
#include <vector>

#include "bench/benchInputs.h"
#include "engine/evaluate/datasetLayout.h"
#include "engine/evaluate/featureSources.h"
#include "engine/evaluate/homographyAccuracy.h"
#include "engine/match/matching.h"

#ifdef FEATURES_BENCH_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#endif

using namespace features;

namespace {

// What one timed estimate needs: the matches to fit, the true homography and image size to judge
// the result by, and the seed for our RANSAC.
struct BenchPair {
    std::vector<PointMatch> matches;
    Homography truth;
    ImageSize size;
    std::uint64_t seed = 0;
};

// Every pair of the group's sequences under every source, matched once before any timing.
const std::vector<BenchPair>& pairsOf(int group) {
    // Indexed by the benchmark argument, so group must be 0 or 1. Both benchmarks share these
    // lists, which is why they fit the same matches.
    static std::vector<BenchPair> groups[2];
    static bool made[2] = {false, false};
    // A separate flag rather than a test for an empty list: a group whose data is absent stays
    // empty and would otherwise be searched again at every call.
    if (made[group]) return groups[group];
    made[group] = true;
    const std::string shared = publicDataFolder();
    const std::vector<std::pair<std::string, std::string>> sequences =
        group == 0 ? std::vector<std::pair<std::string, std::string>>{{REPO_DATA_DIR "/coffee", "coffee"},
                                                                      {shared + "/sequences/rocket", "rocket"}}
                   : std::vector<std::pair<std::string, std::string>>{{shared + "/oxford/graf", "graf"},
                                                                      {shared + "/oxford/boat", "boat"}};
    const std::vector<std::string> sourceTexts = {"harris", "oriented-patches", "keys:" + shared + "/sift/{seq}/img{n}.key"};
    MeasureSettings settings;
    for (const auto& [folder, name] : sequences) {
        Sequence sequence;
        // A sequence that cannot be read is passed over without a message; the loss shows only in
        // the reported pair count.
        if (!readSequenceFolder(folder, name, sequence)) continue;
        for (const std::string& text : sourceTexts) {
            FeatureSource source;
            std::string problem;
            if (!parseFeatureSource(text, source, problem)) continue;
            FeatureList first;
            ImageSize firstSize;
            // View 1 is loaded once per source and matched against each other view. If it fails,
            // this source gives no pairs for the sequence.
            if (!loadViewFeatures(source, sequence.firstImage, sequence.folder, name, 1, first, firstSize, problem))
                continue;
            for (const SequenceView& view : sequence.views) {
                FeatureList second;
                ImageSize secondSize;
                BenchPair pair;
                // A failure here drops this one pair only. The condition also fills pair.truth, so
                // the pair must not be stored before it has passed.
                if (!loadViewFeatures(source, view.imagePath, sequence.folder, name, view.index, second, secondSize,
                                      problem) ||
                    !readHomographyFile(view.homographyPath, pair.truth, problem))
                    continue;
                FeatureMatchList matches;
                double total = 0.0;
                ratioMatch(first, second, matches, total);
                pair.matches = homographyMatches(first, second, matches, settings);
                // The size is the first view's, because the matches run from the first view to the
                // second and cornerError is given that frame.
                pair.size = firstSize;
                // Derived from the sequence name and view index, so it does not depend on which
                // other pairs were loaded. The sources share the seed for a given view.
                pair.seed = homographySeed(name, view.index);
                groups[group].push_back(pair);
            }
        }
    }
    return groups[group];
}

// For each threshold, reports the share of pairs whose error is at or below it. Errors of 0.8, 2,
// 4 and infinity give 0.25 at 1 pixel, 0.5 at 3, and 0.75 at 5 and at 10.
void reportAccuracy(benchmark::State& state, const std::vector<double>& errors) {
    for (int t = 0; t < kHomographyThresholds; ++t) {
        double within = 0.0;
        for (double e : errors) within += e <= kHomographyThresholdPixels[t] ? 1.0 : 0.0;
        // With no pairs the share is set to 0, which avoids dividing zero by zero.
        state.counters["h" + std::to_string(kHomographyThresholdPixels[t])] =
            errors.empty() ? 0.0 : within / static_cast<double>(errors.size());
    }
    state.counters["pairs"] = static_cast<double>(errors.size());
}

void BM_EstimateHomography(benchmark::State& state) {
    const std::vector<BenchPair>& pairs = pairsOf(static_cast<int>(state.range(0)));
    // Sized once and overwritten on every pass, so the accuracy reported after the loop is that of
    // the last pass.
    std::vector<double> errors(pairs.size());
    for (auto _ : state) {
        for (std::size_t p = 0; p < pairs.size(); ++p) {
            RansacSettings settings;
            // Set again for each pair on every pass, so repeated passes start each estimate from
            // the same seed.
            settings.seed = pairs[p].seed;
            const HomographyEstimate estimate = estimateHomography(pairs[p].matches, settings);
            // A failed estimate counts as infinitely wrong: it falls within no threshold but stays
            // in the number of pairs, so failures lower the share. The error is computed inside
            // the timed loop on both sides.
            errors[p] = estimate.found ? cornerError(estimate.H, pairs[p].truth, pairs[p].size.width,
                                                     pairs[p].size.height)
                                       : std::numeric_limits<double>::infinity();
        }
        benchmark::DoNotOptimize(errors.data());
    }
    reportAccuracy(state, errors);
}

#ifdef FEATURES_BENCH_OPENCV
void BM_OpenCvFindHomography(benchmark::State& state) {
    cv::setNumThreads(1);
    const std::vector<BenchPair>& pairs = pairsOf(static_cast<int>(state.range(0)));
    // The points are converted to OpenCV's float type before the loop, so the conversion is not
    // timed.
    std::vector<std::vector<cv::Point2f>> from(pairs.size()), to(pairs.size());
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        for (const PointMatch& m : pairs[p].matches) {
            from[p].emplace_back(static_cast<float>(m.firstX), static_cast<float>(m.firstY));
            to[p].emplace_back(static_cast<float>(m.secondX), static_cast<float>(m.secondY));
        }
    }
    std::vector<double> errors(pairs.size());
    // Left at its defaults and used only to hand OpenCV the same threshold and iteration limit as
    // our estimator.
    const RansacSettings ours;
    for (auto _ : state) {
        // Puts OpenCV's global random generator back to one state before each pass.
        cv::setRNGSeed(1);
        for (std::size_t p = 0; p < pairs.size(); ++p) {
            // Stored first, so that both early exits below leave the pair marked as failed instead
            // of keeping the previous pass's error.
            errors[p] = std::numeric_limits<double>::infinity();
            // A homography has eight unknowns and each match gives two equations, so fewer than
            // four matches cannot determine it.
            if (from[p].size() < 4) continue;
            const cv::Mat H =
                cv::findHomography(from[p], to[p], cv::RANSAC, ours.threshold, cv::noArray(), ours.iterations, 0.995);
            if (H.empty()) continue;
            Homography estimate;
            // Copies the 3 x 3 matrix of doubles row by row: k = 5 reads row 1, column 2.
            for (int k = 0; k < 9; ++k) estimate.h[k] = H.at<double>(k / 3, k % 3);
            errors[p] = cornerError(estimate, pairs[p].truth, pairs[p].size.width, pairs[p].size.height);
        }
        benchmark::DoNotOptimize(errors.data());
    }
    reportAccuracy(state, errors);
}
BENCHMARK(BM_OpenCvFindHomography)->ArgName("oxford")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

// Argument 0: the shipped sequences; 1: the Oxford ones (no pairs when the public data is absent).
BENCHMARK(BM_EstimateHomography)->ArgName("oxford")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
