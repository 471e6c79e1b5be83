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
#include "pictures/rgbImage.h"
#include "pictures/sceneGeometry.h"
#include "pictures/sceneRender.h"
#include "support/outputFile.h"

namespace features {

namespace {

const char* const kArguments = "outdir photo [photo ...] [--seed N] [--views V] [--width W] [--height H] [--samples S]";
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

struct SceneOptions {
    long seed = 1;
    long views = 6;
    long width = 640;
    long height = 480;
    long samples = 3;
};

bool takeSceneOption(const std::string& name, const std::string& value, SceneOptions& options, std::string& problem) {
    struct Target {
        const char* name;
        long* value;
        long low, high;
        const char* meaning;
    };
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
        if (!parseWhole(value, number) || number < target.low || number > target.high) {
            problem = "bad " + name + " " + value + ": " + target.meaning;
            return false;
        }
        *target.value = number;
        return true;
    }
    return false;
}

// The folder the set is built in, beside the target; everything this run put there is removed
// again unless the set was moved into place.
class BuildFolder {
public:
    bool create(const std::string& target) {
        std::string pattern = target + ".partial-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) return false;
        path_ = name.data();
        return true;
    }
    ~BuildFolder() {
        if (path_.empty()) return;
        for (const std::string& name : created_) ::unlink((path_ + "/" + name).c_str());
        ::rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }
    void add(const std::string& name) { created_.push_back(name); }
    void moved(const std::string& name) { created_.erase(std::find(created_.begin(), created_.end(), name)); }
    void release() { path_.clear(); }

private:
    std::string path_;
    std::vector<std::string> created_;
};

}  // namespace

int makeSceneCommand(int argc, char** argv) {
    SceneOptions options;
    std::vector<std::string> positional;
    bool help = false;
    std::string problem;
    const auto take = [&](const std::string& name, const std::string& value) {
        return takeSceneOption(name, value, options, problem);
    };
    if (!readOptions(argc, argv, "makeScene", {"--seed", "--views", "--width", "--height", "--samples"}, {}, take,
                     positional, help, problem)) {
        printf("%s\n", problem.c_str());
        return -1;
    }
    if (help) {
        printf("usage: %s makeScene %s\n%s", argv[0], kArguments, kHelpText);
        return 0;
    }
    if (positional.size() < 2) {
        printf("usage: %s makeScene %s\n", argv[0], kArguments);
        return -1;
    }
    std::string folder = positional[0];
    const std::vector<std::string> photoPaths(positional.begin() + 1, positional.end());
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty()) folder = ".";  // as benchmark reads an empty name
    const int views = static_cast<int>(options.views);
    const int width = static_cast<int>(options.width);
    const int height = static_cast<int>(options.height);

    std::vector<std::string> names;
    for (int k = 1; k <= views; ++k) names.push_back("img" + std::to_string(k) + ".ppm");
    const std::vector<std::string> pictureNames = names;
    names.push_back("pairs.txt");
    std::vector<std::string> targets;
    for (const std::string& name : names) targets.push_back(folder + "/" + name);
    if (!outputsAreSafe(targets, photoPaths)) return -1;

    std::vector<RgbImage> photos(photoPaths.size());
    for (std::size_t k = 0; k < photoPaths.size(); ++k) {
        if (!loadRgbImage(photoPaths[k], photos[k])) {
            printf("couldn't load image %s\n", photoPaths[k].c_str());
            return -1;
        }
    }
    std::error_code error;
    const bool folderExists = std::filesystem::exists(folder, error);
    if (folderExists && !std::filesystem::is_directory(folder, error)) {
        printf("couldn't create folder %s\n", folder.c_str());
        return -1;
    }
    const std::filesystem::path parent = std::filesystem::path(folder).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, error);
    BuildFolder build;
    if (!build.create(folder)) {
        printf("couldn't create folder %s\n", folder.c_str());
        return -1;
    }

    const uint32_t seed = static_cast<uint32_t>(options.seed);
    const std::vector<ScenePlane> planes = scenePlanes(static_cast<int>(photos.size()));
    const std::vector<SceneCamera> cameras = sceneCameras(seed, views, width, height);
    for (int k = 0; k < views; ++k) {
        std::string reason;
        const RgbImage view = renderScene(planes, photos, cameras[k], width, height, static_cast<int>(options.samples));
        if (!savePpm(build.path() + "/" + names[k], view, &reason)) {
            printf("couldn't write %s: %s\n", targets[k].c_str(), reason.c_str());
            return -1;
        }
        build.add(names[k]);
    }
    std::string reason;
    if (!writeWholeFile(build.path() + "/pairs.txt", scenePairsText(cameras, pictureNames), &reason)) {
        printf("couldn't write %s: %s\n", targets.back().c_str(), reason.c_str());
        return -1;
    }
    build.add("pairs.txt");

    // A new folder takes the whole set in one rename; an existing one gets the set's files one
    // rename each, all made only now that every file is complete. Nothing else in it is touched.
    if (!folderExists && std::rename(build.path().c_str(), folder.c_str()) == 0) {
        build.release();
    } else {
        for (std::size_t k = 0; k < names.size(); ++k) {
            if (std::rename((build.path() + "/" + names[k]).c_str(), targets[k].c_str()) != 0) {
                printf("couldn't write %s: %s\n", targets[k].c_str(), std::strerror(errno));
                return -1;
            }
            build.moved(names[k]);
        }
    }
    printf("wrote %s/img1.ppm to img%d.ppm and pairs.txt (seed %u)\n", folder.c_str(), views, seed);
    return 0;
}

}  // namespace features
