// makeScene: views of a textured 3D scene with their cameras, as a pair list with pictures.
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
#include "pictures/rgbImage.h"
#include "pictures/sceneGeometry.h"
#include "pictures/sceneRender.h"
#include "support/outputFile.h"

namespace features {

namespace {

// Turns one or more photos into a folder of rendered scene views plus a pair list. The arguments
// are first read and range-checked into a request, then the output names are checked against the
// photos, and the photos are loaded. Views and list are written into a separate build folder,
// which is moved into place once the last file has succeeded. The list of file names, pictures
// first and pairs.txt last, is shared by the steps and its order matters, because writing goes by
// position. A failing step prints its reason and ends the command with -1.
const char* const kArguments = "outdir photo [photo ...] [--seed N] [--views V] [--width W] [--height H] [--samples S]";
// The ranges and defaults here are plain text, repeated from SceneOptions and the table in
// takeSceneOption; a change to one needs the same change in the others.
const char* const kHelpText =
    "Renders views of a room (a back wall, a left wall, a floor and a box on it), each plane\n"
    "covered by one of the photos in turn, into outdir: img1.ppm ... imgV.ppm, seen from cameras\n"
    "turning further and further around the box, and pairs.txt, the pairs (1, k) with both\n"
    "cameras' intrinsics (f = 0.9 * width, principal point at the centre) and the relative pose\n"
    "R, t with X_k = R X_1 + t. The same arguments give the same files.\n"
    "Options, before or after the other arguments:\n"
    "  --seed N      chooses the cameras' path, 0 to 4294967295 (default 1)\n"
    "  --views V     the number of views, 2 to 12 (default 6)\n"
    "  --width W     the pictures' width in pixels, 16 to 4096 (default 640)\n"
    "  --height H    the pictures' height in pixels, 16 to 4096 (default 480)\n"
    "  --samples S   rays per pixel along each side, 1 to 8 (default 3): S * S are averaged\n";

// Kept as long because parseWhole fills a long. The limits set in takeSceneOption make the later
// casts to int and uint32_t lossless.
struct SceneOptions {
    long seed = 1;
    long views = 6;
    long width = 640;
    long height = 480;
    long samples = 3;
};

// Stores one option through a pointer into `options`. A rejected value leaves the default or the
// earlier value untouched, and an option given twice keeps the last one.
bool takeSceneOption(const std::string& name, const std::string& value, SceneOptions& options, std::string& problem) {
    struct Target {
        const char* name;
        long* value;
        long low, high;
        const char* meaning;
    };
    // Built on each call, since the pointers refer to the options passed in. The seed's upper
    // limit is the largest uint32_t.
    const Target targets[] = {
        {"--seed", &options.seed, 0, 4294967295L, "a whole number from 0 to 4294967295"},
        {"--views", &options.views, 2, 12, "a whole number from 2 to 12"},
        {"--width", &options.width, 16, 4096, "a whole number of pixels from 16 to 4096"},
        {"--height", &options.height, 16, 4096, "a whole number of pixels from 16 to 4096"},
        {"--samples", &options.samples, 1, 8, "a whole number from 1 to 8"},
    };
    for (const Target& target : targets) {
        if (name != target.name) continue;
        long number = 0;
        // The range is tested only after the parse succeeds. For example, "--views 13" parses but
        // exceeds 12, giving "bad --views 13: a whole number from 2 to 12".
        if (!parseWhole(value, number) || number < target.low || number > target.high) {
            problem = "bad " + name + " " + value + ": " + target.meaning;
            return false;
        }
        *target.value = number;
        return true;
    }
    // Reached only for a name without a row in the table, and then `problem` stays as it was. The
    // names given to readOptions must therefore match the table.
    return false;
}

// What the command was asked for.
struct SceneRequest {
    SceneOptions options;
    std::string folder;  // without trailing slashes; "." for an empty name
    std::vector<std::string> photos;
};

// Reads the arguments; false when the command ends here (help, or a bad argument, printed) with
// `status`.
bool readSceneRequest(int argc, char** argv, SceneRequest& request, int& status) {
    std::vector<std::string> positional;
    bool help = false;
    std::string problem;
    const auto take = [&](const std::string& name, const std::string& value) {
        return takeSceneOption(name, value, request.options, problem);
    };
    // Preset to failure, so that only the help branch has to change it.
    status = -1;
    if (!readOptions(argc, argv, "makeScene", {"--seed", "--views", "--width", "--height", "--samples"}, {}, take,
                     positional, help, problem)) {
        printf("%s\n", problem.c_str());
        return false;
    }
    // Tested before the arguments are counted, so --help works without a folder or photo.
    if (help) {
        printf("usage: %s makeScene %s\n%s", argv[0], kArguments, kHelpText);
        status = 0;
        return false;
    }
    if (positional.size() < 2) {
        printf("usage: %s makeScene %s\n", argv[0], kArguments);
        return false;
    }
    // The folder comes first, here before the photos. "scene//" becomes "scene", while a lone "/"
    // is kept by the size test.
    request.folder = positional[0];
    while (request.folder.size() > 1 && request.folder.back() == '/') request.folder.pop_back();
    // Joined with "/", an empty name would turn img1.ppm into "/img1.ppm" in the root folder.
    if (request.folder.empty()) request.folder = ".";  // as benchmark reads an empty name
    request.photos.assign(positional.begin() + 1, positional.end());
    return true;
}

// Renders the views and writes them with the pair list into the build folder; false, with the
// line printed, when a file cannot be written.
bool writeScene(const SceneRequest& request, const std::vector<RgbImage>& photos, const std::vector<std::string>& names,
                BuildFolder& build) {
    const SceneOptions& options = request.options;
    const int views = static_cast<int>(options.views);
    const int width = static_cast<int>(options.width), height = static_cast<int>(options.height);
    const std::vector<ScenePlane> planes = scenePlanes(static_cast<int>(photos.size()));
    const std::vector<SceneCamera> cameras = sceneCameras(static_cast<uint32_t>(options.seed), views, width, height);
    std::string problem;
    // Runs one step past the last view: with 6 views, k = 0 to 5 render img1.ppm to img6.ppm and k
    // = 6 writes names[6], pairs.txt. Only the chosen branch is evaluated, so cameras[k] is never
    // read beyond its end, and one rendered picture is held at a time.
    for (int k = 0; k <= views; ++k) {
        const std::string written = build.path() + "/" + names[k];
        const bool wrote =
            k < views
                ? savePpm(written,
                          renderScene(planes, photos, cameras[k], width, height, static_cast<int>(options.samples)),
                          problem)
                : writeWholeFile(written, scenePairsText(cameras, {names.begin(), names.end() - 1}), problem);
        // The file was written under the build folder's path, which the user never typed, so the
        // requested path is passed along for the message.
        if (!wrote) {
            printf("%s\n", writeProblemAs(problem, written, request.folder + "/" + names[k]).c_str());
            return false;
        }
        // Registered only after a successful write.
        build.add(names[k]);
    }
    return true;
}

}  // namespace

int makeSceneCommand(int argc, char** argv) {
    SceneRequest request;
    int status = 0;
    if (!readSceneRequest(argc, argv, request, status)) return status;
    const int views = static_cast<int>(request.options.views);
    // img1.ppm .. imgV.ppm, then pairs.txt.
    std::vector<std::string> names;
    for (int k = 1; k <= views; ++k) names.push_back("img" + std::to_string(k) + ".ppm");
    names.push_back("pairs.txt");
    std::vector<std::string> targets;
    for (const std::string& name : names) targets.push_back(request.folder + "/" + name);
    if (!outputsAreSafe(targets, request.photos)) return -1;

    // Loaded completely before the build folder is started, so an unreadable photo ends the
    // command without one.
    std::vector<RgbImage> photos(request.photos.size());
    for (std::size_t k = 0; k < photos.size(); ++k) {
        if (!loadRgbImage(request.photos[k], photos[k])) {
            printf("couldn't load image %s\n", request.photos[k].c_str());
            return -1;
        }
    }
    // folderExists is filled in by startBuildFolder and must reach moveSetIntoPlace unchanged.
    BuildFolder build;
    bool folderExists = false;
    if (!startBuildFolder(request.folder, build, folderExists)) return -1;
    if (!writeScene(request, photos, names, build)) return -1;
    if (!moveSetIntoPlace(build, request.folder, folderExists, names)) return -1;
    printf("wrote %s/img1.ppm to img%d.ppm and pairs.txt (seed %ld)\n", request.folder.c_str(), views,
           request.options.seed);
    return 0;
}

}  // namespace features
