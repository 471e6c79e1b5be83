// The image database: entries of an image path and that image's features, read from a text file
// of path pairs, and the search that picks the entry best matching a set of query features.
#pragma once

#include <string>
#include <vector>

#include "engine/features/feature.h"
#include "engine/match/matching.h"

namespace features {

struct DatabaseItem {
    std::string imagePath;  // already prefixed with the database file's directory
    FeatureList features;
};

class FeatureDatabase : public std::vector<DatabaseItem> {
public:
    // Reads the pairs "image featurefile" of a database file; the feature files are SIFT key
    // files when sift is set. False when the file or one entry's feature file cannot be read,
    // leaving the database empty.
    bool load(const std::string& path, bool sift);
};

// Matches the selected features against every entry and keeps the one with the greatest total
// score (the earliest on ties). bestIndex is -1 when no entry's total exceeds -1e100 (for
// example an empty database). False only when the match type is rejected.
bool queryDatabase(const FeatureList& selected, const FeatureDatabase& database, int& bestIndex,
                   FeatureMatchList& bestMatches, double& bestScore, int matchType);

}  // namespace features
