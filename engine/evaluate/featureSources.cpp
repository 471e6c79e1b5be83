// Feature sources of an evaluation: the built-in detectors and file patterns.
#include "engine/evaluate/featureSources.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <new>

#include "engine/detect/detection.h"
#include "engine/detect/orientedPatches.h"
#include "engine/features/npzFeatures.h"
#include "engine/features/npzMatches.h"
#include "engine/pixels/prepare.h"
#include "engine/pixels/pictureReader.h"
#include "engine/pixels/pictureSize.h"

namespace features {

namespace {

// Turns the text naming a feature source into a FeatureSource, and that into features or matches
// for the pictures of an evaluation. parseFeatureSource picks the kind by prefix or detector name
// and checks the placeholders of file patterns, which are filled per view, picture or pair to give
// paths. loadPictureFeatures then either decodes the picture and runs a detector on it, or reads
// just the picture's size and loads the features from a file. With a resize rule, both ways end in
// the resized picture's coordinates. Loading and parsing failures return false with the reason in
// `problem`.
void detectDummy(const ImageRows& image, FeatureList& features) { detectDummyFeatures(image, features); }
void detectHarris(const ImageRows& image, FeatureList& features) { detectHarrisFeatures(image, features, false); }

const char* const kFeaturesPrefix = "features:";
const char* const kKeysPrefix = "keys:";
const char* const kNpzPrefix = "npz:";
const char* const kMatchesPrefix = "matches:";
const char* const kH5Prefix = "h5:";

// compare stops at the end of a text shorter than the prefix and reports a difference, so no
// length check is needed.
bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The decoded picture, held until the detector has read its rows.
bool decodePicture(const std::string& path, ViewPicture& read, std::string& problem) {
    read = readViewPicture(path);
    // The reader's own reason takes precedence over the two general messages. A picture can be
    // decoded and still have no pixels, hence the separate third test.
    if (!read.problem.empty()) {
        problem = read.problem;
        return false;
    }
    if (!read.decoded) {
        problem = "couldn't read image " + path;
        return false;
    }
    if (!read.hasPixels) {
        problem = "couldn't convert image " + path + " to RGB format";
        return false;
    }
    return true;
}

bool pictureSize(const std::string& path, ImageSize& size, std::string& problem) {
    long long width = 0, height = 0;
    // The size is read as long long and must lie in 1 to INT_MAX, so the casts below can't
    // overflow and scaling never divides by a zero width or height.
    if (!readPictureSize(path.c_str(), width, height) || width <= 0 || height <= 0 || width > INT_MAX ||
        height > INT_MAX) {
        problem = "couldn't read the size of image " + path;
        return false;
    }
    size.width = static_cast<int>(width);
    size.height = static_cast<int>(height);
    return true;
}

// The placeholders a source's pattern may hold, and the sets of which it must hold one each.
struct PatternRule {
    std::vector<std::string> allowed;
    std::vector<std::vector<std::string>> needed;
};

PatternRule patternRule(SourceKind kind, SourceLayout layout) {
    // The layout is tested before the kind, so a match source over sequences needs {n} as well;
    // {dir} and {seq} stay optional.
    if (layout == SourceLayout::sequences) return {{"{dir}", "{seq}", "{n}"}, {{"{n}"}}};
    // Both pictures of a pair must be named, one placeholder from each set: "{stem0}_{stem1}.npz"
    // passes, while "{name0}.npz" leaves the second set unmet.
    if (kind == SourceKind::matchFiles)
        return {{"{name0}", "{name1}", "{stem0}", "{stem1}"}, {{"{name0}", "{stem0}"}, {"{name1}", "{stem1}"}}};
    return {{"{name}", "{stem}"}, {{"{name}", "{stem}"}}};
}

// "{dir}, {seq} or {n}" and the like.
std::string listed(const std::vector<std::string>& names, const char* last) {
    std::string text;
    for (std::size_t k = 0; k < names.size(); ++k)
        text += (k == 0 ? "" : k + 1 == names.size() ? std::string(" ") + last + " " : ", ") + names[k];
    return text;
}

// Braces only around the layout's placeholders, and the ones that name each file among them.
bool checkPattern(const FeatureSource& source, SourceLayout layout, std::string& problem) {
    const PatternRule rule = patternRule(source.kind, layout);
    const std::string& pattern = source.pattern;
    std::vector<std::string> found;
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        const char c = pattern[at];
        // Matched closing braces are jumped over below, so one met here has no opening brace.
        if (c == '}') {
            problem = "unknown feature source " + source.name + ": a '}' outside " + listed(rule.allowed, "or");
            return false;
        }
        if (c != '{') continue;
        const std::size_t close = pattern.find('}', at);
        // An unclosed '{' yields an empty name, which is in no allowed list, so the next test
        // refuses it with the same message as an unknown placeholder.
        const std::string name = close == std::string::npos ? "" : pattern.substr(at, close - at + 1);
        if (std::find(rule.allowed.begin(), rule.allowed.end(), name) == rule.allowed.end()) {
            problem =
                "unknown feature source " + source.name + ": only " + listed(rule.allowed, "and") + " may stand in braces";
            return false;
        }
        found.push_back(name);
        // Lands on the closing brace, and the loop's increment then steps past it.
        at = close;
    }
    // Each set needs at least one of its members in the pattern; repeats and several members of
    // one set are fine.
    for (const std::vector<std::string>& oneOf : rule.needed) {
        if (std::find_first_of(found.begin(), found.end(), oneOf.begin(), oneOf.end()) != found.end()) continue;
        problem = "unknown feature source " + source.name + ": the pattern must contain " + listed(oneOf, "or");
        return false;
    }
    return true;
}

}  // namespace

// Dereferences the picture, so one must have been read; loadPictureFeatures calls this only after
// decodePicture has succeeded.
ImageRows ViewPicture::rows() const { return ImageRows(*picture); }

ImageSize ViewPicture::size() const { return ImageSize{pictureWidth(picture.get()), pictureHeight(picture.get())}; }

// Has no failure return: callers must look at problem, decoded and hasPixels before using the
// rows, as decodePicture does.
ViewPicture readViewPicture(const std::string& path) {
    ViewPicture read;
    read.picture.reset(readPicture(path.c_str(), kDetectionPictureLimits, read.problem));
    read.decoded = pictureDecoded(read.picture.get());
    read.hasPixels = pictureHasPixels(read.picture.get());
    return read;
}

// A source stores its detector as a position in this table, so entries must not be reordered while
// parsed sources are in use. File prefixes are tried before these names, so a name starting with
// one, such as "npz:", could never be reached.
const std::vector<BuiltInDetector>& builtInDetectors() {
    // A new detector joins here with its name; the evaluation needs nothing else.
    static const std::vector<BuiltInDetector> detectors = {
        {"dummy", detectDummy},
        {"harris", detectHarris},
        {"oriented-patches",
         [](const ImageRows& image, FeatureList& features) { detectOrientedPatches(image, features); }},
        // Type 3 with corners instead of blobs: sharper positions and more matches, copies across
        // levels included; kept for comparison.
        {"oriented-corners",
         [](const ImageRows& image, FeatureList& features) {
             detectOrientedPatches(image, features, orientedCornerSettings());
         }},
    };
    return detectors;
}

// Everything is gathered in `parsed` and assigned only on success, so a refused text leaves
// `source` as it was. File prefixes are tried first, then h5:, then the detector names, which must
// match in full.
bool parseFeatureSource(const std::string& text, FeatureSource& source, std::string& problem, SourceLayout layout) {
    FeatureSource parsed;
    parsed.name = text;
    const struct {
        const char* prefix;
        SourceKind kind;
    } fileSources[] = {{kFeaturesPrefix, SourceKind::featureFiles},
                       {kKeysPrefix, SourceKind::keyFiles},
                       {kNpzPrefix, SourceKind::npzFiles},
                       {kMatchesPrefix, SourceKind::matchFiles}};
    const auto* fileSource = std::find_if(std::begin(fileSources), std::end(fileSources),
                                          [&](const auto& s) { return startsWith(text, s.prefix); });
    if (fileSource != std::end(fileSources)) {
        parsed.kind = fileSource->kind;
        // The name keeps the whole text while the pattern loses the prefix: "npz:out/{n}.npz"
        // gives the pattern "out/{n}.npz".
        parsed.pattern = text.substr(std::char_traits<char>::length(fileSource->prefix));
        if (!checkPattern(parsed, layout, problem)) return false;
        source = parsed;
        return true;
    }
    if (startsWith(text, kH5Prefix)) {
        const std::string files = text.substr(std::char_traits<char>::length(kH5Prefix));
        const std::size_t comma = files.find(',');
        parsed.kind = SourceKind::h5Files;
        parsed.h5Features = files.substr(0, comma);
        parsed.h5Matches = comma == std::string::npos ? "" : files.substr(comma + 1);
        // Exactly one comma with text on both sides is accepted, so neither path can itself
        // contain a comma. These sources get no pattern, which leaves it empty for the functions
        // below.
        if (comma == std::string::npos || parsed.h5Features.empty() || parsed.h5Matches.empty() ||
            parsed.h5Matches.find(',') != std::string::npos) {
            problem = "unknown feature source " + text + ": h5: takes FEATURES.h5,MATCHES.h5";
            return false;
        }
        source = parsed;
        return true;
    }
    const std::vector<BuiltInDetector>& detectors = builtInDetectors();
    for (std::size_t k = 0; k < detectors.size(); ++k) {
        if (text != detectors[k].name) continue;
        parsed.kind = SourceKind::detector;
        parsed.detector = static_cast<int>(k);
        source = parsed;
        return true;
    }
    problem = "unknown feature source " + text;
    return false;
}

// A single pass from left to right: inserted text is not scanned again, so a folder whose name
// contains "{n}" stays as it is. Each branch advances by one less than the placeholder's length
// because the loop adds the last step. "{dir}/{n}.key" with dir "d/v_a" and n 3 gives
// "d/v_a/3.key".
std::string expandPattern(const std::string& pattern, const std::string& dir, const std::string& seq, int n) {
    std::string path;
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        if (pattern.compare(at, 5, "{dir}") == 0) {
            path += dir;
            at += 4;
        } else if (pattern.compare(at, 5, "{seq}") == 0) {
            path += seq;
            at += 4;
        } else if (pattern.compare(at, 3, "{n}") == 0) {
            path += std::to_string(n);
            at += 2;
        } else {
            path += pattern[at];
        }
    }
    return path;
}

namespace {

// File sources' positions in the scaled picture's pixels; x and y round them as readers do.
void scalePositions(FeatureList& features, double sx, double sy) {
    for (Feature& feature : features) {
        // Both coordinates are taken before the feature is overwritten, and rounding comes after
        // scaling: 100.4 at a factor of 0.5 becomes 50.2 and rounds to 50. Nothing but the
        // position is changed, so sizes or shapes keep their original scale.
        const FeaturePosition at = featurePosition(feature, PositionPrecision::asGiven);
        feature.preciseX = at.x * sx;
        feature.preciseY = at.y * sy;
        feature.x = roundToInt(feature.preciseX);
        feature.y = roundToInt(feature.preciseY);
    }
}

bool loadFileFeatures(const FeatureSource& source, const std::string& path, FeatureList& features,
                      std::string& problem) {
    if (source.kind == SourceKind::keyFiles) {
        if (features.loadSIFT(path)) return true;
        problem = "couldn't load key file " + path;
    } else if (source.kind == SourceKind::npzFiles) {
        // Read into a separate object and converted only on success, so a failed read leaves
        // `features` untouched.
        NpzFeatures read;
        std::string why;
        if (readNpzFeatures(path, read, why)) {
            features = npzFeatureList(read);
            return true;
        }
        problem = "couldn't load npz file " + path + ": " + why;
    } else {
        // The fallback for all remaining kinds, meant for featureFiles; loadPictureFeatures
        // returns before this for detectors and match sources.
        if (features.load(path)) return true;
        problem = "couldn't load feature file " + path;
    }
    return false;
}

}  // namespace

bool givesMatches(const FeatureSource& source) {
    return source.kind == SourceKind::matchFiles || source.kind == SourceKind::h5Files;
}

// For matchFiles sources only, since an h5 source has no pattern to expand. The view's index alone
// selects the archive within the sequence.
bool loadGivenMatches(const FeatureSource& source, const Sequence& sequence, const SequenceView& view,
                      GivenMatches& given, std::string& problem) {
    return readNpzMatches(expandPattern(source.pattern, sequence.folder, sequence.name, view.index), given, problem);
}

std::string h5ImageName(const Sequence& sequence, const std::string& imagePath) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is used.
    // Sequence "v_a" with "/data/v_a/3.ppm" gives "v_a/3.ppm".
    return sequence.name + "/" + imagePath.substr(imagePath.find_last_of('/') + 1);
}

std::vector<std::string> sourceFiles(const FeatureSource& source, const Sequence& sequence) {
    std::vector<std::string> files;
    if (source.kind == SourceKind::detector) return files;
    if (source.kind == SourceKind::h5Files) return {source.h5Features, source.h5Matches};
    // Features are stored per picture, so picture 1 needs its own file ahead of the views; a match
    // archive covers a pair and has none for picture 1. With views 2 and 3, a feature pattern
    // gives files 1, 2 and 3, a match pattern 2 and 3.
    if (source.kind != SourceKind::matchFiles)
        files.push_back(expandPattern(source.pattern, sequence.folder, sequence.name, 1));
    for (const SequenceView& view : sequence.views)
        files.push_back(expandPattern(source.pattern, sequence.folder, sequence.name, view.index));
    return files;
}

std::string pictureFile(const FeatureSource& source, const std::string& listed) {
    return fillPattern(source.pattern, pictureFields(listed));
}

std::string pairArchive(const FeatureSource& source, const ScenePair& pair) {
    return fillPattern(source.pattern, pairFields(pair.name0, pair.name1));
}

// The two h5 files are the same for every pair, so a caller collecting files over many pairs meets
// them repeatedly.
std::vector<std::string> sourceFiles(const FeatureSource& source, const ScenePair& pair) {
    if (source.kind == SourceKind::detector) return {};
    if (source.kind == SourceKind::h5Files) return {source.h5Features, source.h5Matches};
    if (source.kind == SourceKind::matchFiles) return {pairArchive(source, pair)};
    return {pictureFile(source, pair.name0), pictureFile(source, pair.name1)};
}

bool loadViewFeatures(const FeatureSource& source, const std::string& imagePath, const std::string& dir,
                      const std::string& seq, int n, FeatureList& features, ImageSize& size, std::string& problem,
                      const ResizeRule& resize, ImageSize* originalSize) {
    // Detectors and h5 sources have an empty pattern and thus an empty file name, which
    // loadPictureFeatures doesn't read for those kinds.
    const std::string file = source.pattern.empty() ? "" : expandPattern(source.pattern, dir, seq, n);
    return loadPictureFeatures(source, imagePath, file, features, size, problem, resize, originalSize);
}

bool loadPictureFeatures(const FeatureSource& source, const std::string& imagePath, const std::string& file,
                         FeatureList& features, ImageSize& size, std::string& problem, const ResizeRule& resize,
                         ImageSize* originalSize) {
    // Cleared before anything can fail, so a caller never sees an earlier picture's features after
    // an error.
    features.clear();
    const bool resizing = resize.side != ResizeRule::Side::none;
    if (source.kind == SourceKind::detector) {
        ViewPicture picture;
        if (!decodePicture(imagePath, picture, problem)) return false;
        size = picture.size();
        // Stored before any resizing, because `size` is about to be replaced by the resized
        // dimensions.
        if (originalSize != nullptr) *originalSize = size;
        const BuiltInDetector& detector = builtInDetectors()[static_cast<std::size_t>(source.detector)];
        if (resizing) {
            resizedSize(size.width, size.height, resize, size.width, size.height);
            // The detector sees the resized picture, so its positions are already in resized
            // pixels and must not go through scalePositions.
            detector.detect(resizeByArea(picture.rows(), size.width, size.height), features);
        } else {
            detector.detect(picture.rows(), features);
        }
        // Ids are renumbered from 1 in list order, replacing whatever the detector set.
        for (std::size_t i = 0; i < features.size(); ++i) features[i].id = static_cast<int>(i + 1);
        return true;
    }
    // File sources need only the dimensions, so the picture isn't decoded here.
    if (!pictureSize(imagePath, size, problem)) return false;
    if (originalSize != nullptr) *originalSize = size;
    // A match source's keypoints come with each pair's matches; the view gives its size alone.
    if (givesMatches(source)) {
        resizedSize(size.width, size.height, resize, size.width, size.height);
        return true;
    }
    if (!loadFileFeatures(source, file, features, problem)) return false;
    if (resizing) {
        // The copy keeps the dimensions the file's positions refer to once `size` is overwritten.
        // Going from 640x480 to 320x240 gives factors of 0.5; the axes are computed separately
        // because rounding to whole pixels can make them differ slightly.
        const ImageSize original = size;
        resizedSize(original.width, original.height, resize, size.width, size.height);
        scalePositions(features, static_cast<double>(size.width) / original.width,
                       static_cast<double>(size.height) / original.height);
    }
    return true;
}

}  // namespace features
