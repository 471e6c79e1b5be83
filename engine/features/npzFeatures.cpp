// Each array is kept as its member's bytes until the features are made, so that byte descriptors
// cost a byte each while the archive is read.
#include "engine/features/npzFeatures.h"

#include <cmath>

#include "engine/features/npzArchive.h"
#include "support/inputFile.h"

namespace features {

namespace {

bool readArray(void* archive, const char* name, NpyMatrix& matrix, std::string& problem) {
    return readNpzArray(archive, name, kMaxFeatureFileBytes, parseNpyMatrix, matrix, problem);
}

// Whether every value of the columns [0, columns) is a finite number.
bool finiteColumns(const NpyMatrix& matrix, std::size_t columns) {
    if (matrix.bytes()) return true;
    std::vector<double> row(columns);
    for (std::size_t r = 0; r < matrix.rows; ++r) {
        matrix.widenRow(r, 0, columns, row.data());
        for (double value : row)
            if (!std::isfinite(value)) return false;
    }
    return true;
}

}  // namespace

bool readNpzFeatures(const std::string& path, NpzFeatures& read, std::string& problem) {
    read = NpzFeatures();
    ZipArchive archive;
    if (!openNpzArchive(path, kMaxFeatureFileBytes, archive, problem)) return false;
    if (!readArray(archive.get(), "keypoints", read.keypoints, problem) ||
        !readArray(archive.get(), "descriptors", read.descriptors, problem))
        return false;
    if (read.keypoints.bytes() || read.keypoints.columns < 2) {
        problem = "keypoints must be float with at least two columns, x and y";
        return false;
    }
    // Columns beyond x and y are not read, so they may hold anything.
    if (!finiteColumns(read.keypoints, 2)) {
        problem = "keypoints hold a value that is not a finite number";
        return false;
    }
    if (!finiteColumns(read.descriptors, read.descriptors.columns)) {
        problem = "descriptors hold a value that is not a finite number";
        return false;
    }
    if (read.descriptors.rows != read.keypoints.rows) {
        problem = std::to_string(read.keypoints.rows) + " keypoints but " + std::to_string(read.descriptors.rows) +
                  " descriptors";
        return false;
    }
    // Each feature costs some 80 bytes besides its descriptor, which a double per value holds: a
    // few megabytes of archive could otherwise inflate to many gigabytes of features.
    if (read.keypoints.rows > kMaxNpzFeatures) {
        problem = "more than " + std::to_string(kMaxNpzFeatures) + " keypoints";
        return false;
    }
    if (read.descriptors.columns != 0 && read.descriptors.rows > kMaxNpzDescriptorValues / read.descriptors.columns) {
        problem = "more than " + std::to_string(kMaxNpzDescriptorValues) + " descriptor values";
        return false;
    }
    return true;
}

FeatureList npzFeatureList(const NpzFeatures& read) {
    FeatureList list(read.keypoints.rows);
    const std::size_t length = read.descriptors.columns;
    double xy[2];
    for (std::size_t i = 0; i < list.size(); ++i) {
        Feature& feature = list[i];
        feature.id = static_cast<int>(i + 1);
        read.keypoints.widenRow(i, 0, 2, xy);
        feature.preciseX = xy[0];
        feature.preciseY = xy[1];
        feature.x = roundToInt(feature.preciseX);
        feature.y = roundToInt(feature.preciseY);
        feature.descriptor.resize(length);
        read.descriptors.widenRow(i, 0, length, feature.descriptor.data());
    }
    return list;
}

}  // namespace features
