// Multi-scale oriented patches: blobs (extrema in position and scale of a band-pass response) or
// Harris corners on every level of a fine scale pyramid, spread by adaptive non-maximal
// suppression, each described by histograms of gradient directions over 4 x 4 cells of a window
// turned to the local gradient direction (and, for blobs, stretched toward the blob's own shape).
#pragma once

#include <vector>

#include "engine/detect/scalePyramid.h"
#include "engine/features/feature.h"
#include "engine/pixels/imageRows.h"
#include "imagelib/image.h"

namespace features {

// Which structures are taken as features.
enum class PatchDetector {
    corners,  // Harris corners on every level
    blobs,    // extrema in position and scale of a band-pass response: one per structure
};

// The gradient histograms: their window, weights and scaling.
struct HistogramSettings {
    double spacing = 4.0;      // an eighth of the window's side, pixels of the feature's level
    int levels = 0;            // gradients are taken this many levels coarser
    double windowSigma = 6.6;  // Gaussian weight of the gradients, in gradient steps (20 across)
    double clip = 0.2;         // largest value after scaling to unit length
    bool squareRoots = true;   // then the square roots of the values scaled to sum 1
    double length = 8.0;       // final length
};

// The affine shape of a blob's neighbourhood: its window is stretched toward the shape in which
// the second moments of the gradients come out round, which undoes part of the foreshortening
// of a surface seen aside. Undoing only part keeps some of the blob's own elongation, which tells
// blobs apart, and halves the effect of a shape measured wrong.
struct ShapeSettings {
    int rounds = 1;              // of measuring in the current window and stretching it; 0: square
    double windowSigma = 6.0;    // Gaussian weight of the gradients, pixels of the blob's level
    double strength = 0.5;       // power of the measured elongation undone per round (1: all of it)
    double maxAnisotropy = 4.0;  // the window's sides differ at most by this factor
};

struct OrientedPatchSettings {
    PyramidSettings pyramid;
    double integrationSigma = 1.5;   // window of the structure tensor, level pixels
    float threshold = 20.0f;         // least corner strength, gray values 0 to 255
    int smallestDetectionSide = 48;  // levels with a shorter side only serve as coarser views
    int border = 3;                  // corners this close to a level's edge are not taken
    int featureBudget = 1000;        // features per image, shared by the levels
    double robustness = 0.9;         // a corner suppresses those weaker than this times its strength
    int candidatesPerFeature = 8;    // strongest corners per budgeted feature that suppression sees
    int orientationLevels = 7;       // the gradient direction from this many levels coarser
    PatchDetector detector = PatchDetector::blobs;
    float blobThreshold = 1.0f;   // least size of the band-pass response, gray values
    double blobStep = 1.7320508;  // band: the level minus itself at twice its blur (an added sqrt(3) times it)
    double photoSigma = 0.5;      // blur the photo is taken to carry, pixels
    double blobEdgeRatio = 7.0;   // largest ratio of the band's principal curvatures
    HistogramSettings histogram;
    ShapeSettings shape;
};

// A corner or blob on one level: its pixel, the offset of its refined position from that pixel (kept
// apart so that whole-pixel shifts leave it bit for bit the same) and its strength.
struct CornerCandidate {
    int level = 0;
    int x = 0;
    int y = 0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    float strength = 0.0f;
    double scaleOffset = 0.0;  // refined scale in levels from `level`, within half a level
    double refinedX() const { return x + offsetX; }
    double refinedY() const { return y + offsetY; }
};

constexpr int kOrientedPatchLength = 128;  // 4 x 4 cells of 8 directions

// The corner variant: corners instead of blobs, on the finer pyramid the corner threshold was
// chosen for (the blobs' smoother one leaves few corners above it).
OrientedPatchSettings orientedCornerSettings();

// Appends the features of a float RGB (or one-band gray) image, values 0 to 1, in level order.
void detectOrientedPatches(const ImageRows& image, FeatureList& features,
                           const OrientedPatchSettings& settings = OrientedPatchSettings());

// Working planes of levelCornerStrength, kept from level to level of one picture.
struct CornerScratch {
    std::vector<float> xx, xy, yy, smoothing, gx, gy;
};

// The harmonic-mean corner strength det / trace of the structure tensor of one level (zero
// where the trace is zero), a plane of the level's size.
void levelCornerStrength(const PyramidLevel& level, double integrationSigma, std::vector<float>& strength,
                         CornerScratch& scratch);
void levelCornerStrength(const PyramidLevel& level, double integrationSigma, std::vector<float>& strength);

// Pixels at least `border` from the edge that are above the threshold and above their eight
// neighbours, in scan order, positions refined by a quadratic fit (offsets clipped to half a pixel).
void findLevelCorners(const std::vector<float>& strength, int width, int height, int level, float threshold, int border,
                      std::vector<CornerCandidate>& corners);

// Adaptive non-maximal suppression: the indices of at most `keep` corners, those farthest from
// any corner stronger than them by the robustness factor, farthest first (the strongest corner,
// having none, always comes first). Only the `consider` strongest corners take part.
std::vector<int> suppressNonMaxima(const std::vector<CornerCandidate>& corners, int keep, int consider,
                                   double robustness);

}  // namespace features
