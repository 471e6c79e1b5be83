// computeFeatures imagefile featurefile [featuretype]: image file in, feature file out.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commandInputs.h"
#include "cli/commands.h"
#include "engine/detect/detection.h"
#include "engine/features/feature.h"
#include "engine/pixels/prepare.h"

namespace features {

namespace {

// The image library's messages may carry a file name; keep them to one line.
void printErrorLine(const char* message) {
    std::string line(message);
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    printf("%s\n", line.c_str());
}

}  // namespace

int computeFeaturesCommand(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        printf("usage: %s computeFeatures imagefile featurefile [featuretype]\n", argv[0]);
        return -1;
    }
    const char* imagePath = argv[2];
    const char* featurePath = argv[3];
    const int featureType = argc == 5 ? argumentToInt(argv[4]) : 1;
    std::vector<std::string> outputs = {featurePath};
    if (FeatureType type; featureTypeFromNumber(featureType, type) && type == FeatureType::harris)
        outputs.insert(outputs.end(), {kHarrisStrengthFile, kHarrisMaximaFile});
    if (!outputsAreSafe(outputs, {imagePath})) return -1;

    // Running out of memory, loading or detecting, is reported by the dispatch in its one line.
    DetectionPicture picture;
    try {
        if (!loadFeaturePicture(imagePath, picture)) {
            printf("couldn't load query image\n");
            return -1;
        }
    } catch (const CError&) {
        // The command's own line alone: the reader's reason stays off its output.
        printf("couldn't load query image\n");
        return -1;
    }

    FeatureList features;
    try {
        // Its result only says whether the type was known; an unknown type gives an empty file.
        detectFeatures(picture.rows(), features, featureType, true);
    } catch (const CError& error) {
        printErrorLine(error.message);
        return -1;
    }

    std::string problem;
    if (!saveFeatureFile(features, featurePath, problem)) {
        printf("%s\n", problem.c_str());
        return -1;
    }
    return 0;
}

}  // namespace features
