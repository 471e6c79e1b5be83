// Loading the benchmarks' photo, handing it to OpenCV, and random descriptor lists.
#include "bench/benchInputs.h"

#include <FL/Fl_Shared_Image.H>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

#include "engine/detect/detection.h"
#include "engine/pixels/prepare.h"

using namespace features;

// Reads the environment at each call. The pointer is tested before its first character, since
// getenv gives null for an unset variable.
std::string publicDataFolder() {
    const char* folder = std::getenv("FEATURES_PUBLIC_DATA");
    return folder && *folder ? folder : PUBLIC_DATA_DEFAULT;
}

namespace {

// Only view 1 of graf is tested, and the answer is kept for the rest of the run, so the photo, its
// views and its name all stay with one set.
bool haveGraf() {
    static const bool here = access((publicDataFolder() + "/oxford/graf/img1.ppm").c_str(), R_OK) == 0;
    return here;
}

}  // namespace

namespace {

std::string benchViewPath(int view) {
    const std::string name = "/img" + std::to_string(view) + ".ppm";
    return haveGraf() ? publicDataFolder() + "/oxford/graf" + name
                      : std::string(REPO_DATA_DIR) + "/coffee" + name;
}

std::string benchPhotoPath() { return benchViewPath(1); }

}  // namespace

// The first call loads the image and later calls return the same object. A failed load aborts, so
// no benchmark is timed on an empty picture.
const CFloat32Image& benchPhoto() {
    static CFloat32Image image = [] {
        fl_register_images();
        CFloat32Image loaded;
        if (!loadFeatureImage(benchPhotoPath().c_str(), loaded)) std::abort();
        return loaded;
    }();
    return image;
}

const Fl_Image& benchPicture() {
    // The whole DetectionPicture is kept static because the returned reference points at the
    // picture it holds.
    static DetectionPicture picture = [] {
        fl_register_images();
        DetectionPicture read;
        if (!readFeaturePicture(benchPhotoPath().c_str(), read) || !read.picture) std::abort();
        return read;
    }();
    return *picture.picture;
}

// Reads and detects again at each call, so callers that need the list repeatedly should keep it,
// as matchHarrisOnThreads does. A failed read or detection aborts.
FeatureList benchViewFeatures(int view, int featureType) {
    fl_register_images();
    DetectionPicture read;
    FeatureList features;
    if (!readFeaturePicture(benchViewPath(view).c_str(), read) || !read.picture ||
        !detectFeatures(ImageRows(*read.picture), features, featureType, false))
        std::abort();
    return features;
}

FeatureList randomFeatureList(int count, int length, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> gray(0.0, 1.0);
    std::uniform_int_distribution<int> bin(0, 127);
    FeatureList list(count);
    for (int k = 0; k < count; ++k) {
        list[k].id = k + 1;
        list[k].descriptor.resize(length);
        // The length alone chooses the kind of value. The integer range includes both ends, 0 and
        // 127.
        for (double& v : list[k].descriptor) v = length == 128 ? bin(random) : gray(random);
    }
    return list;
}

const char* benchPhotoName() { return haveGraf() ? "graf_img1" : "coffee_img1"; }

#ifdef FEATURES_BENCH_OPENCV
cv::Mat benchPhotoAsBgr() {
    const CFloat32Image& image = benchPhoto();
    const ImageShape shape = image.Shape();
    cv::Mat bgr(shape.height, shape.width, CV_8UC3);
    for (int y = 0; y < shape.height; ++y) {
        for (int x = 0; x < shape.width; ++x) {
            for (int b = 0; b < 3; ++b) {
                // OpenCV's channel 0 is blue, which is band 2 here, hence 2 - b. The added 0.5
                // makes the truncating cast round to nearest: 0.5 becomes 127.5, then 128.
                const float v = image.Sample(x, y, 2 - b) * 255.0f + 0.5f;
                // Clamped before the cast, since converting an out-of-range float to unsigned char
                // is undefined. A full 1.0 arrives as 255.5 and is held at 255.
                bgr.at<cv::Vec3b>(y, x)[b] = static_cast<unsigned char>(v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v));
            }
        }
    }
    return bgr;
}
#endif
