// drawMatches: a picture of a match file over its two images, judged by a homography when given.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/commandInputs.h"
#include "cli/commands.h"
#include "cli/overwriteGuard.h"
#include "engine/evaluate/matchRoc.h"
#include "engine/features/matchFile.h"
#include "pictures/matchPicture.h"
#include "pictures/pngWriter.h"

namespace features {

namespace {

// Larger pictures are refused rather than allocated (about 800 MB of pixels).
constexpr long long kMaxPicturePixels = 1LL << 28;

bool loadImage(const char* path, RgbImage& image) {
    if (loadRgbImage(path, image)) return true;
    printf("couldn't load image %s\n", path);
    return false;
}

// Features outside their image mean the feature file belongs to another picture.
bool loadFeaturesFor(const char* path, const RgbImage& image, const char* imagePath, FeatureList& features) {
    if (!features.load(path)) {
        printf("couldn't load feature file %s\n", path);
        return false;
    }
    // Stops at the first feature outside the image and names it, so the image must be loaded
    // before this is called.
    for (const Feature& f : features) {
        if (!image.contains(f.x, f.y)) {
            printf("feature %d of %s at (%d, %d) lies outside image %s (%d x %d)\n", f.id, path, f.x, f.y, imagePath,
                   image.width, image.height);
            return false;
        }
    }
    return true;
}

bool loadMatches(const char* path, const FeatureList& first, const FeatureList& second, FeatureMatchList& matches) {
    std::string problem;
    if (!readMatchFile(path, matches, problem)) {
        printf("%s\n", problem.c_str());
        return false;
    }
    // Both ids of a match must be found, id1 in the first list and id2 in the second, so that the
    // later steps can look features up by id. The message counts matches from 1, hence k + 1.
    for (size_t k = 0; k < matches.size(); ++k) {
        const FeatureMatch& m = matches[k];
        if (featureById(first, m.id1) == nullptr || featureById(second, m.id2) == nullptr) {
            printf("match %zu of %s names no feature: ids %d and %d\n", k + 1, path, m.id1, m.id2);
            return false;
        }
    }
    return true;
}

// Takes "--sample N" or "--sample=N" out of the arguments; false with one line when N is not a
// whole number from 1 on.
bool takeSampleOption(std::vector<char*>& args, std::size_t& sample) {
    // Starts at 2 to pass over the program name and the command word. Only the first --sample is
    // taken out; a second one, or a bare --sample at the very end with no value after it, stays
    // among the arguments.
    for (std::size_t k = 2; k < args.size(); ++k) {
        const std::string text = args[k];
        std::string value;
        std::size_t taken = 1;
        if (text == "--sample" && k + 1 < args.size()) {
            value = args[k + 1];
            taken = 2;
        } else if (text.compare(0, 9, "--sample=") == 0) {
            value = text.substr(9);
        } else {
            continue;
        }
        char* end = nullptr;
        // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
        // otherwise make a good number look too large.
        errno = 0;
        const unsigned long long parsed = std::strtoull(value.c_str(), &end, 10);
        // The first character must be a digit because strtoull itself accepts leading spaces and
        // signs and would turn "-1" into a huge number. The test of *end refuses trailing text
        // such as "12x", and 0 is refused because the caller uses it for "no sample asked for".
        if (value.empty() || value[0] < '0' || value[0] > '9' || *end != '\0' || errno == ERANGE || parsed == 0) {
            printf("bad --sample %s: a whole number of matches from 1 on\n", value.c_str());
            return false;
        }
        sample = static_cast<std::size_t>(parsed);
        // Removes one argument for "--sample=N" and two for "--sample N", so the positional
        // arguments close up wherever the option stood.
        args.erase(args.begin() + static_cast<long>(k), args.begin() + static_cast<long>(k + taken));
        return true;
    }
    return true;
}

}  // namespace

int drawMatchesCommand(int argc, char** argvGiven) {
    const char* arguments = "img1 img2 featurefile1 featurefile2 matchfile out.png [homographyfile] [--sample N]";
    if (printedHelp(argc, argvGiven, arguments,
                    "Draws both pictures side by side as PNG, every feature a small cross and a line per match\n"
                    "(ids of the two feature files). With the homography from img1 to img2, matches within 5\n"
                    "pixels are green, the others red, and the top line gives the counts. --sample N draws an\n"
                    "evenly chosen sample of at most N matches, the same on every run.\n"))
        return 0;
    // Works on a copy of the pointers, so taking the option out leaves the caller's array as it
    // was. From here on argc and argv describe the shortened list, and the fixed positions below
    // hold with or without --sample.
    std::vector<char*> args(argvGiven, argvGiven + argc);
    std::size_t sample = 0;
    if (!takeSampleOption(args, sample)) return -1;
    argc = static_cast<int>(args.size());
    char** argv = args.data();
    if (argc != 8 && argc != 9) {
        printf("usage: %s drawMatches %s\n", argv[0], arguments);
        return -1;
    }
    const char* outPath = argv[7];
    // Positions 2 to 6 are the two images, the two feature files and the match file; the
    // homography at position 8 joins them when given, so the picture can't replace it either.
    std::vector<std::string> inputs(argv + 2, argv + 7);
    if (argc == 9) inputs.push_back(argv[8]);
    if (!outputsAreSafe({outPath}, inputs)) return -1;
    // The prefix is the start of the PNG signature. The check comes before the inputs are loaded,
    // so a refusal costs no work.
    if (!mayOverwrite(outPath, {"\x89PNG"})) {
        printf("won't overwrite %s: it is not a PNG picture\n", outPath);
        return -1;
    }
    RgbImage first, second;
    FeatureList firstFeatures, secondFeatures;
    FeatureMatchList matches;
    // The order matters: features are checked against the size of their loaded image, and match
    // ids against the loaded features.
    if (!loadImage(argv[2], first) || !loadImage(argv[3], second)) return -1;
    if (!loadFeaturesFor(argv[4], first, argv[2], firstFeatures) ||
        !loadFeaturesFor(argv[5], second, argv[3], secondFeatures))
        return -1;
    if (!loadMatches(argv[6], firstFeatures, secondFeatures, matches)) return -1;

    // Stays empty without a homography; the drawing call then gets a null pointer in place of the
    // flags.
    std::vector<bool> correct;
    std::string caption = std::to_string(matches.size()) + " matches";
    // Mentions the sample only when it is smaller than the match list: with 200 matches, --sample
    // 50 adds ", 50 drawn", while --sample 500 adds nothing.
    if (sample > 0 && sample < matches.size()) caption += ", " + std::to_string(sample) + " drawn";
    // From here the two texts differ: the caption in the picture explains the colours, the summary
    // printed at the end leaves them out.
    std::string summary = caption;
    if (argc == 9) {
        Homography H;
        if (!loadHomography(argv[8], H)) return -1;
        double largestScore = 0.0;
        markCorrectMatches(firstFeatures, secondFeatures, matches, H, correct, kCorrectMatchDistance, largestScore);
        size_t good = 0;
        for (bool flag : correct) good += flag ? 1 : 0;
        std::string goodText = std::to_string(good);
        std::string badText = std::to_string(matches.size() - good);
        caption += ": " + goodText + " correct (green), " + badText + " incorrect (red)";
        summary += ", " + goodText + " correct, " + badText + " incorrect";
    }

    // Widened to long long before adding, so that neither the sum nor the product below is limited
    // to the range of int.
    long long width = static_cast<long long>(first.width) + second.width;
    long long height = static_cast<long long>(first.height) + second.height;
    if (width * height > kMaxPicturePixels) {
        printf("images %s and %s are too large to draw side by side\n", argv[2], argv[3]);
        return -1;
    }
    RgbImage picture = drawMatchPicture(first, second, firstFeatures, secondFeatures, matches,
                                        argc == 9 ? &correct : nullptr, caption, MatchDrawing{sample, 1.0});
    std::string problem;
    if (!savePng(outPath, picture, problem)) {
        printf("%s\n", problem.c_str());
        return -1;
    }
    printf("wrote %s: %s\n", outPath, summary.c_str());
    return 0;
}

}  // namespace features
