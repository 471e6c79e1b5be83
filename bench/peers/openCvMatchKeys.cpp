// The peer of matchSIFTFeatures for the whole-process benchmark: reads two key files, matches them
// with OpenCV's brute-force matcher on its threads and writes a match file in the same format.
// Usage: openCvMatchKeys matchSIFTFeatures KEYS1 KEYS2 THRESHOLD MATCHFILE [1|2]
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The classic key text: "count length", then per key row, column, scale, orientation and `length`
// integers, read the plain way a program using the library would.
bool readKeys(const char* path, cv::Mat& descriptors) {
    std::ifstream in(path);
    int count = 0, length = 0;
    if (!(in >> count >> length) || count < 0 || length <= 0) return false;
    descriptors.create(count, length, CV_32F);
    for (int k = 0; k < count; ++k) {
        float row, column, scale, orientation;
        if (!(in >> row >> column >> scale >> orientation)) return false;
        float* values = descriptors.ptr<float>(k);
        for (int d = 0; d < length; ++d) {
            int value;
            if (!(in >> value)) return false;
            values[d] = static_cast<float>(value);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) {
        std::printf("usage: %s matchSIFTFeatures keys1 keys2 threshold matchfile [matchtype]\n", argv[0]);
        return 255;
    }
    const double threshold = std::atof(argv[4]);
    const int matchType = argc == 7 ? std::atoi(argv[6]) : 1;
    cv::Mat first, second;
    if (!readKeys(argv[2], first) || !readKeys(argv[3], second)) {
        std::printf("couldn't load a key file\n");
        return 255;
    }
    cv::BFMatcher matcher(cv::NORM_L2);
    std::string text;
    int kept = 0;
    char line[96];
    if (matchType == 2) {
        std::vector<std::vector<cv::DMatch>> pairs;
        matcher.knnMatch(first, second, pairs, 2);
        for (const auto& pair : pairs) {
            if (pair.size() < 2 || pair[1].distance <= 0) continue;
            const double score = static_cast<double>(pair[0].distance) / pair[1].distance;
            if (!(score < threshold)) continue;
            std::snprintf(line, sizeof line, "%d %d %f\n", pair[0].queryIdx + 1, pair[0].trainIdx + 1, score);
            text += line;
            ++kept;
        }
    } else {
        std::vector<cv::DMatch> matches;
        matcher.match(first, second, matches);
        for (const cv::DMatch& match : matches) {
            const double score = match.distance;
            if (!(score < threshold)) continue;
            std::snprintf(line, sizeof line, "%d %d %f\n", match.queryIdx + 1, match.trainIdx + 1, score);
            text += line;
            ++kept;
        }
    }
    FILE* out = std::fopen(argv[5], "w");
    if (out == nullptr) return 255;
    std::fprintf(out, "%d\n%s", kept, text.c_str());
    return std::fclose(out) == 0 ? 0 : 255;
}
