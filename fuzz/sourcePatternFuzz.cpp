// evaluate's feature source arguments, for sequences and for pair lists: refused with a reason,
// patterns that expand fully, or two HDF5 files named whole.
#include <cstdlib>
#include <string>

#include "engine/evaluate/featureSources.h"
#include "engine/evaluate/pairList.h"

using namespace features;

namespace {

// A pair list's pattern: every brace filled by the picture's or the pair's fields.
void checkPairListSource(const std::string& text) {
    FeatureSource source;
    std::string problem;
    if (!parseFeatureSource(text, source, problem, SourceLayout::pairList)) {
        if (problem.empty()) abort();
        return;
    }
    if (source.name != text) abort();
    if (source.kind == SourceKind::detector || source.kind == SourceKind::h5Files) return;
    const std::vector<PatternField> fields = source.kind == SourceKind::matchFiles
                                                 ? pairFields("a/P0.jpg", "b/P1.jpg")
                                                 : pictureFields("a/P0.jpg");
    const std::string path = fillPattern(source.pattern, fields);
    if (path.find_first_of("{}") != std::string::npos || path.find("P0") == std::string::npos) abort();
    if (source.kind == SourceKind::matchFiles && path.find("P1") == std::string::npos) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkPairListSource(text);
    FeatureSource source;
    std::string problem;
    if (!parseFeatureSource(text, source, problem)) {
        if (problem.empty()) abort();
        return 0;
    }
    if (source.name != text) abort();
    if (source.kind == SourceKind::detector) return 0;
    // The HDF5 files are named whole, without placeholders.
    if (source.kind == SourceKind::h5Files) {
        if (source.h5Features.empty() || source.h5Matches.empty() || source.h5Features.find(',') != std::string::npos ||
            source.h5Matches.find(',') != std::string::npos || text != "h5:" + source.h5Features + "," + source.h5Matches)
            abort();
        return 0;
    }
    const std::string path = expandPattern(source.pattern, "D", "S", 12);
    if (path.find_first_of("{}") != std::string::npos || path.find("12") == std::string::npos) abort();
    return 0;
}
