// makeSequence: a six-image test set from one photo, in the layout benchmark reads.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/commandInputs.h"
#include "cli/commands.h"
#include "cli/optionReader.h"
#include "cli/setFolder.h"
#include "engine/features/homography.h"
#include "pictures/rgbImage.h"
#include "pictures/sequenceGeometry.h"
#include "pictures/viewChanges.h"
#include "pictures/warp.h"
#include "support/outputFile.h"

namespace features {

namespace {

// Makes a six-view test set by warping one photo with homographies drawn from a seed. The
// arguments become a request holding the geometry, the picture changes and the seed; the eleven
// output names are then checked against the photo before it is loaded. View 1 is the photo as
// loaded, and the later views are warped, altered and saved, each followed by its homography.
// Everything goes into a build folder first and is moved to the requested folder only when all
// files are written. Names and homographies are matched by index, so their order must stay in
// step.
const Rgb kOutside{0, 0, 0};
constexpr uint32_t kDefaultSeed = 1;
// The help text and the final message spell out six views by hand, so a new value here needs both
// edited as well.
constexpr int kViews = 6;
// An exclusive bound: a smallest scale of exactly 0.1 is refused.
constexpr double kLeastScale = 0.1;  // view 6 must keep more than this

const char* const kArguments =
    "photo outdir [seed] [--turn DEGREES] [--zoom FRACTION] [--tilt FRACTION] "
    "[--slant DEGREES] [--blur SIGMA] [--noise SD] [--brightness FRACTION]";
const char* const kHelpText =
    "Writes a six-view test set into outdir: img1.ppm is the photo, img2.ppm ... img6.ppm turn,\n"
    "scale and tilt it more and more, and H1to2p ... H1to6p are the homographies from view 1.\n"
    "The seed (a whole number, default 1) chooses the views; the same seed gives the same set.\n"
    "Options, before or after the other arguments; each grows view by view to its full amount:\n"
    "  --turn DEGREES         turn added per view, 0 to 36 (default 6)\n"
    "  --zoom FRACTION        scale lost per view, from 0 while view 6 keeps a scale above 0.1,\n"
    "                         so below 0.176 (default 0.06)\n"
    "  --tilt FRACTION        perspective added per view: how far the divisor departs from 1 at\n"
    "                         the corners, 0 to 0.15 (default 0.02)\n"
    "  --slant DEGREES        the picture's plane turned away from the camera per view, about one\n"
    "                         axis in it, 0 to 14 (default 0): view k is compressed across the\n"
    "                         axis by about cos((k - 1) * DEGREES)\n"
    "  --blur SIGMA           Gaussian blur of view 6 in pixels, 0 to 20 (default 0)\n"
    "  --noise SD             standard deviation of the noise added to view 6, 0 to 100 gray\n"
    "                         values (default 0)\n"
    "  --brightness FRACTION  view 6's gain differs from 1 by this much, 0 to 1; the views are\n"
    "                         alternately brighter and darker (default 0)\n"
    "The noise and the order of brighter and darker views come from the seed too.\n";

// The two halves are used at different times: geometry decides the homographies, while changes
// alter pixels after the warp.
struct SequenceOptions {
    SequenceGeometry geometry;
    ViewChanges changes;
};

// Sets the option's value when it is a number in the option's range; otherwise one line in problem.
bool takeSequenceOption(const std::string& name, const std::string& value, SequenceOptions& options,
                        std::string& problem) {
    struct Target {
        const char* name;
        double* value;
        double high;
        const char* meaning;
    };
    // Zero is the lower bound for all rows, so only the upper one is stored. The 1.0 for --zoom is
    // a loose first limit; the real one comes from smallestScale below.
    const Target targets[] = {
        {"--turn", &options.geometry.turn, 36.0, "degrees per view from 0 to 36"},
        {"--zoom", &options.geometry.zoom, 1.0, "a fraction per view from 0 while view 6 keeps a scale above 0.1"},
        {"--tilt", &options.geometry.tilt, 0.15, "a fraction per view from 0 to 0.15"},
        {"--slant", &options.geometry.slant, 14.0, "degrees per view from 0 to 14"},
        {"--blur", &options.changes.blur, 20.0, "a Gaussian sigma from 0 to 20 pixels"},
        {"--noise", &options.changes.noise, 100.0, "a standard deviation from 0 to 100 gray values"},
        {"--brightness", &options.changes.brightness, 1.0, "a fraction from 0 to 1"},
    };
    for (const Target& target : targets) {
        if (name != target.name) continue;
        double number = 0.0;
        // A NaN fails both comparisons and is refused like a number out of range.
        const bool parsed = parseNumber(value, number) && number >= 0.0 && number <= target.high;
        if (parsed) *target.value = number;
        // The value is stored first because smallestScale judges the whole geometry, including
        // options read earlier. "--zoom 0.5" passes the range test but is refused here, as the
        // scale must stay above 0.1. On refusal the value remains stored, so the caller must stop,
        // which readSequenceRequest does. The negated comparison also refuses a NaN scale.
        if (!parsed || !(smallestScale(options.geometry) > kLeastScale)) {
            problem = "bad " + name + " " + value + ": " + target.meaning;
            return false;
        }
        return true;
    }
    // Reached only for a name missing from the table, with `problem` left unset; the list given to
    // readOptions has to name the same options.
    return false;
}

// What the command was asked for.
struct SequenceRequest {
    // Filled while readOptions runs, through the lambda in readSequenceRequest; the other fields
    // are set afterwards from the positional arguments.
    SequenceOptions options;
    std::string photo;
    std::string folder;  // without trailing slashes
    uint32_t seed = kDefaultSeed;
};

// Reads the arguments; false when the command ends here (help, or a bad argument, printed) with
// `status`.
bool readSequenceRequest(int argc, char** argv, SequenceRequest& request, int& status) {
    std::vector<std::string> positional;
    bool help = false;
    std::string problem;
    const auto take = [&](const std::string& name, const std::string& value) {
        return takeSequenceOption(name, value, request.options, problem);
    };
    status = -1;
    if (!readOptions(argc, argv, "makeSequence",
                     {"--turn", "--zoom", "--tilt", "--slant", "--blur", "--noise", "--brightness"}, {}, take,
                     positional, help, problem)) {
        printf("%s\n", problem.c_str());
        return false;
    }
    // Comes before the count of arguments, so that help needs neither photo nor folder, and is the
    // one early end with status 0.
    if (help) {
        printf("usage: %s makeSequence %s\n%s", argv[0], kArguments, kHelpText);
        status = 0;
        return false;
    }
    if (positional.size() != 2 && positional.size() != 3) {
        printf("usage: %s makeSequence %s\n", argv[0], kArguments);
        return false;
    }
    // The photo comes before the folder here, the reverse of makeScene.
    request.photo = positional[0];
    request.folder = positional[1];
    // Conversion to unsigned wraps modulo 2^32, so a parsed -1 becomes seed 4294967295.
    if (positional.size() == 3) request.seed = static_cast<uint32_t>(argumentToInt(positional[2].c_str()));
    while (request.folder.size() > 1 && request.folder.back() == '/') request.folder.pop_back();
    if (request.folder.empty()) request.folder = ".";  // as benchmark reads an empty name, never "/"
    return true;
}

// img1.ppm .. img6.ppm, then H1to2p .. H1to6p.
std::vector<std::string> sequenceFileNames() {
    std::vector<std::string> names;
    for (int k = 1; k <= kViews; ++k) names.push_back("img" + std::to_string(k) + ".ppm");
    for (int k = 2; k <= kViews; ++k) names.push_back("H1to" + std::to_string(k) + "p");
    return names;
}

// Writes the six views and five homographies into the build folder; false, with the line
// printed, when one cannot be written.
bool writeSequence(const RgbImage& photo, const SequenceRequest& request, const std::vector<std::string>& names,
                   BuildFolder& build) {
    const std::string& folder = request.folder;
    // There is no entry for view 1, so views[0] belongs to img2.ppm and views[k - 1] to the
    // picture at index k.
    std::vector<Homography> views =
        sequenceHomographies(request.seed, photo.width, photo.height, request.options.geometry);
    for (int k = 0; k < kViews; ++k) {
        const std::string& name = names[k];
        std::string problem;
        // View 1 needs no warp, so an empty picture stands in and the photo itself is saved below.
        // The other views keep the photo's width and height.
        RgbImage view = k == 0 ? RgbImage() : warpImage(photo, views[k - 1], photo.width, photo.height, kOutside);
        // Applied after the warp, so blur and noise act on the finished view and are not resampled
        // with it. The seed is passed again to make the noise repeatable.
        if (k > 0) applyViewChanges(view, request.options.changes, request.seed, k);
        if (!savePpm(build.path() + "/" + name, k == 0 ? photo : view, problem)) {
            printf("%s\n", writeProblemAs(problem, build.path() + "/" + name, folder + "/" + name).c_str());
            return false;
        }
        build.add(name);
        if (k == 0) continue;
        // For k = 1 this is names[6], H1to2p; for k = 5 it is names[10], H1to6p.
        const std::string& homographyName = names[kViews + k - 1];
        const std::string written = build.path() + "/" + homographyName;
        // Writes the same matrix that warped the picture above, which keeps the file and the view
        // in agreement.
        if (!writeWholeFile(written, homographyFileText(views[k - 1]), problem)) {
            printf("%s\n", writeProblemAs(problem, written, folder + "/" + homographyName).c_str());
            return false;
        }
        build.add(homographyName);
    }
    return true;
}

}  // namespace

int makeSequenceCommand(int argc, char** argv) {
    SequenceRequest request;
    int status = 0;
    if (!readSequenceRequest(argc, argv, request, status)) return status;
    const std::string& folder = request.folder;
    const std::vector<std::string> names = sequenceFileNames();
    std::vector<std::string> targets;
    for (const std::string& name : names) targets.push_back(folder + "/" + name);
    // Checked before loading, because the photo may itself lie in the output folder under a name
    // such as img1.ppm.
    if (!outputsAreSafe(targets, {request.photo})) return -1;

    RgbImage photo;
    if (!loadRgbImage(request.photo, photo)) {
        printf("couldn't load image %s\n", request.photo.c_str());
        return -1;
    }
    // Started only once the photo has loaded. The order from here is fixed: start the folder,
    // write all eleven files, then move them; a failure while writing returns before the move.
    BuildFolder build;
    bool folderExists = false;
    if (!startBuildFolder(folder, build, folderExists)) return -1;
    if (!writeSequence(photo, request, names, build)) return -1;
    if (!moveSetIntoPlace(build, folder, folderExists, names)) return -1;
    // Printed only after the move has succeeded, with the seed that is needed to make the same set
    // again.
    printf("wrote %s/img1.ppm to img6.ppm and H1to2p to H1to6p (seed %u)\n", folder.c_str(), request.seed);
    return 0;
}

}  // namespace features
