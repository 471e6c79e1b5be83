// The numbered choices of the command line, named for use inside the program. The numbers are
// read in one place (here) and written into feature files as they are.
#pragma once

namespace features {

enum class FeatureType { dummy = 1, harris = 2, orientedPatches = 3, siftKey = 9 };
enum class MatchType { nearestNeighbour = 1, ratio = 2 };

// The detector a command-line number names; false for any number that names none.
inline bool featureTypeFromNumber(int number, FeatureType& type) {
    switch (number) {
        case 1:
            type = FeatureType::dummy;
            return true;
        case 2:
            type = FeatureType::harris;
            return true;
        case 3:
            type = FeatureType::orientedPatches;
            return true;
        default:
            return false;
    }
}

inline bool matchTypeFromNumber(int number, MatchType& type) {
    switch (number) {
        case 1:
            type = MatchType::nearestNeighbour;
            return true;
        case 2:
            type = MatchType::ratio;
            return true;
        default:
            return false;
    }
}

inline int featureTypeNumber(FeatureType type) { return static_cast<int>(type); }

}  // namespace features
