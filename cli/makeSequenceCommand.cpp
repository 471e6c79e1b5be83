// makeSequence: a six-image test set from one photo, in the layout benchmark reads.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/commands.h"
#include "cli/rgbImage.h"
#include "cli/sequenceGeometry.h"
#include "cli/warp.h"

namespace {

const Rgb kOutside{0, 0, 0};
constexpr uint32_t kDefaultSeed = 1;

// Everything this run wrote, taken back when a later file fails.
class WrittenFiles {
public:
    void add(const std::string& path) { paths_.push_back(path); }
    void removeAll() {
        std::error_code ignored;
        for (const std::string& path : paths_) std::filesystem::remove(path, ignored);
    }

private:
    std::vector<std::string> paths_;
};

bool writeTextFile(const std::string& path, const std::string& text) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = fclose(file) == 0 && ok;
    if (!ok) remove(path.c_str());
    return ok;
}

}  // namespace

int makeSequenceCommand(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        printf("usage: %s makeSequence photo outdir [seed]\n", argv[0]);
        return -1;
    }
    const char* photoPath = argv[2];
    std::string folder = argv[3];
    uint32_t seed = argc == 5 ? static_cast<uint32_t>(argumentToInt(argv[4])) : kDefaultSeed;

    RgbImage photo;
    if (!loadRgbImage(photoPath, photo)) {
        printf("couldn't load image %s\n", photoPath);
        return -1;
    }
    std::error_code error;
    bool folderIsNew = !std::filesystem::exists(folder, error);
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder, error)) {
        printf("couldn't create folder %s\n", folder.c_str());
        return -1;
    }
    if (folder.back() != '/') folder += '/';

    WrittenFiles written;
    auto fail = [&](const std::string& path) {
        printf("couldn't write %s\n", path.c_str());
        written.removeAll();
        if (folderIsNew) std::filesystem::remove(folder, error);
        return -1;
    };
    std::string first = folder + "img1.ppm";
    if (!savePpm(first, photo)) return fail(first);
    written.add(first);

    std::vector<Homography> views = sequenceHomographies(seed, photo.width, photo.height);
    for (size_t k = 0; k < views.size(); ++k) {
        std::string number = std::to_string(k + 2);
        std::string imagePath = folder + "img" + number + ".ppm";
        std::string homographyPath = folder + "H1to" + number + "p";
        RgbImage view = warpImage(photo, views[k], photo.width, photo.height, kOutside);
        if (!savePpm(imagePath, view)) return fail(imagePath);
        written.add(imagePath);
        if (!writeTextFile(homographyPath, homographyFileText(views[k]))) return fail(homographyPath);
        written.add(homographyPath);
    }
    printf("wrote %simg1.ppm to img6.ppm and H1to2p to H1to6p (seed %u)\n", folder.c_str(), seed);
    return 0;
}
