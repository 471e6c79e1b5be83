// The selection operations the viewer applies to a feature list.
#include <cstdio>
#include <cstdlib>

#include "engine/features/feature.h"

namespace features {

namespace {

// Within `reach` pixels in integer arithmetic; widened so that far-apart ints cannot overflow.
bool within(int a, int b, long long reach) {
    return std::llabs(static_cast<long long>(a) - static_cast<long long>(b)) <= reach;
}

}  // namespace

void FeatureList::toggleNear(int px, int py) {
    constexpr long long kReach = 5;
    for (Feature& feature : *this) {
        if (within(feature.x, px, kReach) && within(feature.y, py, kReach)) {
            feature.selected = !feature.selected;
            printf("selecting feature %d [orient: %0.3f]\n", feature.id, feature.orientation);
            fflush(stdout);
        }
    }
}

void FeatureList::toggleInBox(int xMin, int xMax, int yMin, int yMax) {
    for (Feature& feature : *this) {
        if (xMin <= feature.x && feature.x <= xMax && yMin <= feature.y && feature.y <= yMax) {
            feature.selected = !feature.selected;
        }
    }
}

void FeatureList::selectAll() {
    for (Feature& feature : *this) feature.selected = true;
}

void FeatureList::deselectAll() {
    for (Feature& feature : *this) feature.selected = false;
}

void FeatureList::collectSelected(FeatureList& out) const {
    FeatureList selected;
    for (const Feature& feature : *this) {
        if (feature.selected) selected.push_back(feature);
    }
    // Built aside so that collecting a list into itself works too.
    out.swap(selected);
}

}  // namespace features
