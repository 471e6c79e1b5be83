// Files that once made a reader misbehave (found by fuzzing or by hand), kept so they stay fixed.
// Each must end cleanly: a refusal (or a result) without a crash or an unbounded allocation.
#include <gtest/gtest.h>

#include <FL/Fl_Shared_Image.H>

#include <filesystem>
#include <string>

#include "engine/features/feature.h"
#include "engine/pixels/prepare.h"
#include "imagelib/image.h"
#include "imagelib/imagefile.h"
#include "testUtil.h"

using namespace features;

namespace {

std::string extensionOf(const std::filesystem::path& path) { return path.extension().string(); }

TEST(BadFiles, EveryKeptFileEndsCleanly) {
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(testutil::testData("bad"))) {
        const std::string path = entry.path().string();
        const std::string extension = extensionOf(entry.path());
        SCOPED_TRACE(path);
        if (extension == ".f" || extension == ".key") {
            FeatureList features;
            bool loaded = extension == ".f" ? features.load(path) : features.loadSIFT(path);
            if (!loaded) {
                EXPECT_TRUE(features.empty());
            }
        } else if (extension == ".tga") {
            CUint8Image image;
            try {
                ReadFile(image, path.c_str());
            } catch (const CError&) {
            }
        } else if (extension == ".png" || extension == ".ppm" || extension == ".jpg") {
            fl_register_images();
            CFloat32Image image;
            try {
                loadFeatureImage(path.c_str(), image);
            } catch (const CError&) {
            }
        } else {
            continue;
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
