// Where an evaluation's features come from: a built-in detector run on the images, files named
// by a pattern ({dir} the sequence's folder, {seq} its name, {n} the image number), or a
// matcher's own keypoints and matches per pair (numpy archives, or the HDF5 files of localisation
// toolboxes).
#pragma once

#include <string>
#include <vector>

#include "engine/evaluate/datasetLayout.h"
#include "engine/evaluate/datasetMeasures.h"
#include "engine/evaluate/pairList.h"
#include "engine/features/feature.h"
#include "engine/features/givenMatches.h"
#include "engine/pixels/imageRows.h"
#include "engine/pixels/pictureReader.h"
#include "engine/pixels/pictureResize.h"

namespace features {

enum class SourceKind { detector, featureFiles, keyFiles, npzFiles, matchFiles, h5Files };

struct FeatureSource {
    std::string name;  // shown in every output: the detector's name or the whole argument
    SourceKind kind = SourceKind::detector;
    int detector = 0;     // index into the built-in detectors
    std::string pattern;  // for files, without its "features:", "keys:", "npz:" or "matches:" prefix
    std::string h5Features, h5Matches;  // for h5: the two files
};

// Sources that bring their own matches for each pair (1, k) instead of features for each image.
bool givesMatches(const FeatureSource& source);

struct BuiltInDetector {
    const char* name;
    // Appends the features it finds; writes no file.
    void (*detect)(const ImageRows& image, FeatureList& features);
};

// The built-in detectors, in the order help lists them.
const std::vector<BuiltInDetector>& builtInDetectors();

// Which placeholders patterns take: a dataset of sequences' {dir}, {seq} and {n}, or a pair list's
// {name} and {stem} of a picture and {name0}, {name1}, {stem0} and {stem1} of a pair.
enum class SourceLayout { sequences, pairList };

// A detector name, "features:PATTERN", "keys:PATTERN", "npz:PATTERN", "matches:PATTERN" (one
// archive per pair) or "h5:FEATURES,MATCHES". Braces stand only around the layout's placeholders;
// for sequences a pattern must name {n}; for a pair list a picture's pattern {name} or {stem}, and
// a pair's archive one placeholder of each picture.
bool parseFeatureSource(const std::string& text, FeatureSource& source, std::string& problem,
                        SourceLayout layout = SourceLayout::sequences);

// The pattern with its placeholders filled in.
std::string expandPattern(const std::string& pattern, const std::string& dir, const std::string& seq, int n);

// A view's picture read for detection, and how far reading got.
struct ViewPicture {
    HeldPicture picture;     // null when refused or when no reader knows the file
    std::string problem;     // why the file was refused before decoding, as readPicture says it
    bool decoded = false;    // read without failure, with a width and a height
    bool hasPixels = false;  // one array of pixels the detectors can read
    ImageRows rows() const;  // the picture must have pixels
    ImageSize size() const;
};
// Reads the picture as every detection on a view reads it: quietly, within the detectors' limits.
ViewPicture readViewPicture(const std::string& path);

// The features of one image and the image's size. Detectors decode the picture; file sources
// read the picture's header only. On failure `problem` says what, naming the file. With a resize
// rule, detectors run on the scaled picture, file sources' positions are scaled alike, and `size`
// is the scaled size; `originalSize` (when given) receives the picture's own.
bool loadViewFeatures(const FeatureSource& source, const std::string& imagePath, const std::string& dir,
                      const std::string& seq, int n, FeatureList& features, ImageSize& size, std::string& problem,
                      const ResizeRule& resize = ResizeRule(), ImageSize* originalSize = nullptr);

// The same for a picture whose file (for file sources) is already named; `file` is unused for
// detectors and match sources.
bool loadPictureFeatures(const FeatureSource& source, const std::string& imagePath, const std::string& file,
                         FeatureList& features, ImageSize& size, std::string& problem,
                         const ResizeRule& resize = ResizeRule(), ImageSize* originalSize = nullptr);

// A matches: source's result for the pair (1, view.index) of the sequence, in the pictures' own
// pixels (an h5: source's pairs are read all at once, by readH5MatchesBatch). False with the
// one-line problem naming the file.
bool loadGivenMatches(const FeatureSource& source, const Sequence& sequence, const SequenceView& view,
                      GivenMatches& given, std::string& problem);

// The name the HDF5 files give a picture of the sequence: "{seq}/{image file}".
std::string h5ImageName(const Sequence& sequence, const std::string& imagePath);

// The files a source reads for the sequence's views (image 1 as view 1): none for detectors.
std::vector<std::string> sourceFiles(const FeatureSource& source, const Sequence& sequence);

// A pair list's files: a file source's for the picture listed so, and a matches: source's archive
// for the pair.
std::string pictureFile(const FeatureSource& source, const std::string& listed);
std::string pairArchive(const FeatureSource& source, const ScenePair& pair);
// The files a source reads for the pair: none for detectors.
std::vector<std::string> sourceFiles(const FeatureSource& source, const ScenePair& pair);

}  // namespace features
