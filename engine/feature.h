// One detected point of interest, the list that owns them, their two text formats and the
// selection operations the viewer applies to a list.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

struct Feature {
    int type = 0;              // 1 dummy detector, 2 Harris detector, 9 SIFT key; files may carry others
    int id = 0;                // number in its list, from 1
    int x = 0;                 // column, pixels
    int y = 0;                 // row, pixels
    double orientation = 0.0;  // radians
    std::vector<double> descriptor;
    bool selected = false;

    // Reads one SIFT key (row, column, scale, orientation, 128 values); sets type, x, y and
    // descriptor only.
    std::istream& readSIFTKey(std::istream& in);

    // Draws the feature into the current FLTK drawing context (defined by the viewer).
    void draw() const;
};

std::ostream& writeFeature(std::ostream& out, const Feature& feature);
std::istream& readFeature(std::istream& in, Feature& feature);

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
