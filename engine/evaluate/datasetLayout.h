// Finds the image sequences of a dataset folder: the Oxford layout (img1.ppm, H1to2p, ...) and
// the HPatches layout (1.ppm, H_1_2, ...).
#pragma once

#include <string>
#include <vector>

namespace features {

struct SequenceView {
    int index = 0;  // k of the pair (1, k)
    std::string imagePath;
    std::string homographyPath;  // empty for view 1
};

struct Sequence {
    std::string name;    // path relative to the dataset, '/'-separated; the dataset's own name for itself
    std::string folder;  // the dataset path as given, joined with the relative path
    std::string firstImage;
    std::vector<SequenceView> views;  // k = 2, 3, ... with both an image and a homography, ascending
};

// Every folder at or below `dataset` that holds image 1 and at least one pair, sorted by path in
// byte order. Folder links below the dataset are not followed. False, with "couldn't read dataset
// DATASET: not a folder" or "...: a folder below it cannot be listed" in `problem`, when it cannot
// be read.
bool findSequences(const std::string& dataset, std::vector<Sequence>& sequences, std::string& problem);

// The sequence read from one folder; false when it holds none.
bool readSequenceFolder(const std::string& folder, const std::string& name, Sequence& sequence);

}  // namespace features
