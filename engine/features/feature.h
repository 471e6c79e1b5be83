// One detected point of interest, the list that owns them, their two text formats and the
// selection operations the viewer applies to a list.
#pragma once

#include <cmath>
#include <iosfwd>
#include <limits>
#include <string>
#include <vector>

#include "engine/features/modes.h"

namespace features {

struct Feature {
    int type = 0;              // a FeatureType's number; files may carry others
    int id = 0;                // number in its list, from 1
    int x = 0;                 // column, pixels
    int y = 0;                 // row, pixels
    double orientation = 0.0;  // radians
    std::vector<double> descriptor;
    bool selected = false;
    // The column and row at the precision the source has (a SIFT key's, a refined corner's, an
    // archive's), which x and y round; not a number where the source has whole pixels only. The
    // dataset measures use them; feature files and the commands keep x and y.
    double preciseX = std::numeric_limits<double>::quiet_NaN();
    double preciseY = std::numeric_limits<double>::quiet_NaN();

    // Draws the feature into the current FLTK drawing context (defined by the viewer).
    void draw() const;
};

// Where the dataset measures take a feature to be: at its precise position where it has one, or
// at whole pixels (as the commands judge matches).
enum class PositionPrecision { asGiven, wholePixels };
struct FeaturePosition {
    double x = 0.0;
    double y = 0.0;
};
inline FeaturePosition featurePosition(const Feature& feature, PositionPrecision precision) {
    if (precision == PositionPrecision::asGiven && !std::isnan(feature.preciseX) && !std::isnan(feature.preciseY))
        return {feature.preciseX, feature.preciseY};
    return {static_cast<double>(feature.x), static_cast<double>(feature.y)};
}

std::ostream& writeFeature(std::ostream& out, const Feature& feature);

// Rounds half away from zero.
int roundToInt(double value);

class FeatureList : public std::vector<Feature> {
public:
    using std::vector<Feature>::vector;

    bool load(const std::string& path);
    bool loadSIFT(const std::string& path);
    bool save(const std::string& path) const;

    void toggleNear(int px, int py);
    void toggleInBox(int xMin, int xMax, int yMin, int yMax);
    void selectAll();
    void deselectAll();
    void collectSelected(FeatureList& out) const;
};

// The feature a match names by its id, counted from 1; null when the id names none.
const Feature* featureById(const FeatureList& list, int id);
Feature* featureById(FeatureList& list, int id);

// The two formats a list can be read from: feature files and SIFT key files.
enum class FeatureFileKind { features, siftKeys };
bool loadFeatureFile(FeatureList& features, const std::string& path, FeatureFileKind kind);
// FeatureList::save, saying why it failed: "couldn't write feature file PATH: " and the system's
// reason. The file is written whole or not at all.
bool saveFeatureFile(const FeatureList& features, const std::string& path, std::string& problem);

}  // namespace features
