// The text file readers and writers as they were before they read and wrote whole buffers.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "engine/features/feature.h"
#include "engine/features/homography.h"
#include "engine/features/matchFile.h"
#include "engine/features/rocFile.h"

namespace streamReference {

using namespace features;

// One feature of a feature file from the stream; sets failbit when it does not read whole.
std::istream& readFeature(std::istream& in, Feature& feature);
bool loadFeatures(FeatureList& list, const std::string& path);
bool loadKeys(FeatureList& list, const std::string& path);
bool readMatches(const std::string& path, FeatureMatchList& matches, std::string& problem);
// Nine numbers from the stream, or false with H left as it was.
bool readHomography(std::istream& in, Homography& H);
bool readHomographyFile(const std::string& path, Homography& H, std::string& problem);

std::string featureFileText(const FeatureList& features);
std::string matchFileText(const FeatureMatchList& matches, double threshold);
std::string rocFileText(const std::vector<double>& thresholds, const std::vector<ROCPoint>& curve);

}  // namespace streamReference
