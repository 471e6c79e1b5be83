// The peer of `computeFeatures IMAGE OUTFILE 3` for the whole-process benchmark
// (bench/orientedPatchesProcessBench.sh): reads a picture in gray, detects and describes it with
// OpenCV's SIFT at its default settings and writes the keys as classic key text.
// Usage: openCvSiftFeatures IMAGE OUTFILE
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::printf("usage: %s imagefile keyfile\n", argv[0]);
        return 255;
    }
    // One thread, as computeFeatures detects and describes oriented patches on one thread.
    cv::setNumThreads(1);
    // The reader's warnings would go to standard error; the one line below says it.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    const cv::Ptr<cv::SIFT> sift = cv::SIFT::create();
    std::vector<cv::KeyPoint> keys;
    cv::Mat descriptors;
    try {
        const cv::Mat gray = cv::imread(argv[1], cv::IMREAD_GRAYSCALE);
        if (gray.empty()) {
            std::printf("couldn't load query image\n");
            return 255;
        }
        sift->detectAndCompute(gray, cv::noArray(), keys, descriptors);
    } catch (const cv::Exception&) {
        std::printf("couldn't compute features of %s\n", argv[1]);
        return 255;
    } catch (const std::bad_alloc&) {
        std::printf("out of memory while computing features of %s\n", argv[1]);
        return 255;
    }

    // The classic key text: "count 128", then per key row, column, scale and orientation (radians
    // in (-pi, pi]) and the 128 descriptor values, 20 to a line. OpenCV's size is the diameter
    // and its angle is in degrees.
    FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) {
        std::printf("couldn't write key file %s\n", argv[2]);
        return 255;
    }
    std::fprintf(out, "%d %d\n", static_cast<int>(keys.size()), sift->descriptorSize());
    for (size_t k = 0; k < keys.size(); ++k) {
        const cv::KeyPoint& key = keys[k];
        double orientation = key.angle * CV_PI / 180.0;
        if (orientation > CV_PI) orientation -= 2 * CV_PI;
        std::fprintf(out, "%.2f %.2f %.2f %.3f", key.pt.y, key.pt.x, key.size / 2.0, orientation);
        const float* values = descriptors.ptr<float>(static_cast<int>(k));
        for (int d = 0; d < descriptors.cols; ++d)
            std::fprintf(out, "%s %d", d % 20 == 0 ? "\n" : "", cvRound(values[d]));
        std::fputc('\n', out);
    }
    if (std::fclose(out) != 0) {
        std::printf("couldn't write key file %s\n", argv[2]);
        return 255;
    }
    return 0;
}
