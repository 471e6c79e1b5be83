// Reading an image database file and the feature files it names.
#include "viewer/database.h"

#include <FL/filename.H>

#include <cstdio>
#include <fstream>

#include "support/threads.h"

namespace features {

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
    MatchType type;
    if (!matchTypeFromNumber(matchType, type)) {
        // As the first entry's matching would: its banner, then the refusal.
        FeatureMatchList none;
        double total = 0.0;
        return database.empty() || matchFeatures(selected, database[0].features, none, total, matchType);
    }
    // Entries are matched on all threads, keeping only their totals; the winner is then chosen in
    // entry order and matched once more for its list, so memory grows with threads, not entries.
    std::vector<double> totals(database.size(), 0.0);
    parallelFor(database.size(), threadCount(), [&](std::size_t i) {
        FeatureMatchList matches;
        matchFeatures(selected, database[i].features, matches, totals[i], type);
    });
    for (size_t i = 0; i < database.size(); ++i) {
        printMatchingBanner();
        // Strictly greater: ties keep the earlier entry and a total that is not a number never wins.
        if (totals[i] > bestScore) {
            bestIndex = static_cast<int>(i);
            bestScore = totals[i];
        }
    }
    if (bestIndex >= 0) {
        double total = 0.0;
        matchFeatures(selected, database[static_cast<size_t>(bestIndex)].features, bestMatches, total, type);
    }
    return true;
}

}  // namespace features
