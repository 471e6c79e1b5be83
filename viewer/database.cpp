// Reading an image database file and the feature files it names.
#include "viewer/database.h"

#include <FL/filename.H>

#include <fstream>

bool FeatureDatabase::load(const std::string& path, bool sift) {
    clear();
    std::ifstream in(path);
    if (!in) return false;

    // Names in the file are relative to the database file's folder; the prefix is joined as text.
    const char* name = fl_filename_name(path.c_str());
    const std::string prefix = path.substr(0, static_cast<size_t>(name - path.c_str()));

    while (in.peek() != std::ifstream::traits_type::eof()) {
        std::string imageName, featureName;
        in >> imageName >> featureName;
        // A pair counts only when something (normally the line end) follows its second name.
        if (!in || in.peek() == std::ifstream::traits_type::eof()) break;

        DatabaseItem item;
        item.imagePath = prefix + imageName;
        const std::string featurePath = prefix + featureName;
        const bool loaded =
            loadFeatureFile(item.features, featurePath, sift ? FeatureFileKind::siftKeys : FeatureFileKind::features);
        if (!loaded) {
            clear();
            return false;
        }
        push_back(std::move(item));
    }
    return true;
}

bool queryDatabase(const FeatureList& selected, const FeatureDatabase& database, int& bestIndex,
                   FeatureMatchList& bestMatches, double& bestScore, int matchType) {
    bestIndex = -1;
    bestMatches.clear();
    bestScore = -kNoDistance;
    FeatureMatchList matches;  // reused for every entry
    for (size_t i = 0; i < database.size(); ++i) {
        double total = 0.0;
        if (!matchFeatures(selected, database[i].features, matches, total, matchType)) return false;
        // Strictly greater: ties keep the earlier entry and a total that is not a number never wins.
        if (total > bestScore) {
            bestIndex = static_cast<int>(i);
            bestScore = total;
            bestMatches = matches;
        }
    }
    return true;
}
