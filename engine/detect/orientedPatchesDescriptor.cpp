// Window shape, orientation and descriptor of a pyramid corner: bilinear samples of its own
// and coarser, smoother levels.
#include "engine/detect/internal/orientedPatchesDescriptor.h"

#include <algorithm>
#include <cmath>

namespace features {

namespace {

// floor(d) for |d| below 2^62 without a library call (the baseline instruction set has no
// rounding instruction); anything larger only has to land outside every level.
inline double wholePart(double d) {
    if (!(std::fabs(d) < 4.0e18)) return d > 0.0 ? 4.0e18 : -4.0e18;
    const double truncated = static_cast<double>(static_cast<long long>(d));
    return truncated > d ? truncated - 1.0 : truncated;
}

// Whole pixel and fraction of x + d along a side of `side` pixels, kept inside it.
inline void splitPosition(int x, double d, int side, int& first, float& fraction) {
    const double whole = wholePart(d);
    const double position = static_cast<double>(x) + whole;
    if (!(position >= 0.0)) {
        first = 0;
        fraction = 0.0f;
    } else if (position >= side - 1) {
        first = std::max(side - 2, 0);
        fraction = side > 1 ? 1.0f : 0.0f;
    } else {
        first = static_cast<int>(position);
        fraction = static_cast<float>(d - whole);
    }
}

// The level and the corner's place on it: a pixel and the fraction beyond it.
struct Anchor {
    const PyramidLevel* level;
    int x, y;
    double dx, dy;
    double step;  // pixels of this level per pixel of the corner's level
};

Anchor anchorOn(const ScalePyramid& pyramid, const CornerCandidate& corner, int levels) {
    const int to = std::min(corner.level + std::max(levels, 0), static_cast<int>(pyramid.levels.size()) - 1);
    Anchor anchor;
    anchor.level = &pyramid.levels[to];
    anchor.step = pyramid.levels[corner.level].scale / anchor.level->scale;
    if (to == corner.level) {
        anchor.x = corner.x;
        anchor.y = corner.y;
        anchor.dx = corner.offsetX;
        anchor.dy = corner.offsetY;
        return anchor;
    }
    double x, y;
    mapPosition(pyramid, corner.level, corner.refinedX(), corner.refinedY(), to, x, y);
    anchor.x = static_cast<int>(std::floor(x));
    anchor.y = static_cast<int>(std::floor(y));
    anchor.dx = x - anchor.x;
    anchor.dy = y - anchor.y;
    return anchor;
}

// sampleLevel, visible to the callers below so that their loops can take it in.
inline float bilinear(const PyramidLevel& level, int x, int y, double dx, double dy) {
    int x0, y0;
    float tx, ty;
    splitPosition(x, dx, level.width, x0, tx);
    splitPosition(y, dy, level.height, y0, ty);
    const int x1 = std::min(x0 + 1, level.width - 1);
    const int y1 = std::min(y0 + 1, level.height - 1);
    const float a = level.at(x0, y0), b = level.at(x1, y0);
    const float c = level.at(x0, y1), d = level.at(x1, y1);
    const float top = a + tx * (b - a);
    const float bottom = c + tx * (d - c);
    return top + ty * (bottom - top);
}

// The direction of (dx, dy) in eighths of a turn, 0 up to 8 (0 toward growing x, 2 toward growing
// y): octant by octant from a polynomial of the arctangent (within 1.5e-5 of an eighth), so that a
// histogram pays no library call per gradient. Not a number for a zero or non-finite gradient.
inline double eighthsOfTurn(double dx, double dy) {
    const double ax = std::fabs(dx), ay = std::fabs(dy);
    const bool steep = ay > ax;
    const double t = steep ? ax / ay : ay / ax;
    const double t2 = t * t;
    // atan(t) * 4 / pi on [0, 1].
    const double octant = t * (1.2730689 + t2 * (-0.4205504 + t2 * (0.2293626 + t2 * (-0.1083947 + t2 * 0.0265281))));
    const double quadrant = steep ? 2.0 - octant : octant;
    if (dx >= 0.0) return dy >= 0.0 ? quadrant : 8.0 - quadrant;
    return dy >= 0.0 ? 4.0 - quadrant : 4.0 + quadrant;
}

// Samples of the anchor's level on (Squares + 1)^2 nodes about it: node (i, j) lies at the offset
// [ta tb; tc td] (i - Squares / 2, j - Squares / 2).
template <int Squares>
struct SquareGrid {
    double node[Squares + 1][Squares + 1];

    void read(const Anchor& a, double ta, double tb, double tc, double td) {
        for (int j = 0; j <= Squares; ++j) {
            const double v = j - 0.5 * Squares;
            for (int i = 0; i <= Squares; ++i) {
                const double u = i - 0.5 * Squares;
                node[j][i] = bilinear(*a.level, a.x, a.y, a.dx + (ta * u + tb * v), a.dy + (tc * u + td * v));
            }
        }
    }

    // The gradient of square (i, j) along the grid's axes: the mean of its two edge differences.
    void gradient(int i, int j, double& dx, double& dy) const {
        dx = 0.5 * ((node[j][i + 1] - node[j][i]) + (node[j + 1][i + 1] - node[j + 1][i]));
        dy = 0.5 * ((node[j + 1][i] - node[j][i]) + (node[j + 1][i + 1] - node[j][i + 1]));
    }
};

}  // namespace

float sampleLevel(const PyramidLevel& level, int x, int y, double dx, double dy) {
    return bilinear(level, x, y, dx, dy);
}

WindowShape cornerShape(const ScalePyramid& pyramid, const CornerCandidate& corner, double scale,
                        const ShapeSettings& settings) {
    constexpr int kShapeSquares = 16;
    WindowShape shape;
    if (settings.rounds <= 0 || !(settings.windowSigma > 0.0) || !(settings.maxAnisotropy >= 1.0)) return shape;
    const Anchor anchor = anchorOn(pyramid, corner, 0);
    // The window reaches 2.5 sigma either side; its squares' weights, per row and column.
    constexpr double kReach = 2.5;
    const double step = 2.0 * kReach * settings.windowSigma * scale / kShapeSquares;
    double weight[kShapeSquares];
    for (int i = 0; i < kShapeSquares; ++i) {
        const double t = (i + 0.5 - 0.5 * kShapeSquares) * (2.0 * kReach / kShapeSquares);  // in sigmas
        weight[i] = std::exp(-0.5 * t * t);
    }
    const double limit = settings.maxAnisotropy;
    SquareGrid<kShapeSquares> grid;
    for (int round = 0; round < settings.rounds; ++round) {
        grid.read(anchor, shape.a * step, shape.b * step, shape.c * step, shape.d * step);
        // Second moments of the gradients along the window's axes.
        double xx = 0.0, xy = 0.0, yy = 0.0;
        for (int j = 0; j < kShapeSquares; ++j) {
            for (int i = 0; i < kShapeSquares; ++i) {
                double dx, dy;
                grid.gradient(i, j, dx, dy);
                const double w = weight[j] * weight[i];
                xx += w * dx * dx;
                xy += w * dx * dy;
                yy += w * dy * dy;
            }
        }
        const double det = xx * yy - xy * xy;
        if (!(det > 1e-12 * (xx + yy) * (xx + yy)) || !std::isfinite(det)) break;
        // The moments' own axes: their larger eigenvalue l1 along angle phi. Dividing lengths
        // along it by (l1 / l2)^(strength / 4) and multiplying them across it by as much makes
        // the moments round for strength 1, keeping the determinant 1.
        const double half = 0.5 * (xx + yy);
        const double spread = std::sqrt(0.25 * (xx - yy) * (xx - yy) + xy * xy);
        // A round's own stretch is held to the limit, so that a thin blob still gets as much of it
        // as the limit allows.
        const double along =
            std::max(std::pow((half - spread) / (half + spread), 0.25 * settings.strength), 1.0 / std::sqrt(limit));
        const double across = 1.0 / along;
        const double phi = 0.5 * std::atan2(2.0 * xy, xx - yy);
        const double co = std::cos(phi), si = std::sin(phi);
        const double na = along * co * co + across * si * si;
        const double nb = (along - across) * co * si;
        const double nd = along * si * si + across * co * co;
        WindowShape next;
        next.a = shape.a * na + shape.b * nb;
        next.b = shape.a * nb + shape.b * nd;
        next.c = shape.c * na + shape.d * nb;
        next.d = shape.c * nb + shape.d * nd;
        // The ratio of its singular values, from the squared Frobenius norm f (their squares
        // sum to f, and multiply to 1).
        const double f = next.a * next.a + next.b * next.b + next.c * next.c + next.d * next.d;
        const double ratio = 0.5 * (f + std::sqrt(std::max(f * f - 4.0, 0.0)));
        if (!(ratio <= limit * (1.0 + 1e-9))) break;
        shape = next;
    }
    return shape;
}

double pictureDirection(const WindowShape& shape, double orientation) {
    const double c = std::cos(orientation), s = std::sin(orientation);
    return std::atan2(shape.c * c + shape.d * s, shape.a * c + shape.b * s);
}

double cornerOrientation(const ScalePyramid& pyramid, const CornerCandidate& corner, int levels,
                         const WindowShape& shape) {
    const Anchor a = anchorOn(pyramid, corner, levels);
    const PyramidLevel& level = *a.level;
    const double gx = static_cast<double>(sampleLevel(level, a.x, a.y, a.dx + 1.0, a.dy)) -
                      sampleLevel(level, a.x, a.y, a.dx - 1.0, a.dy);
    const double gy = static_cast<double>(sampleLevel(level, a.x, a.y, a.dx, a.dy + 1.0)) -
                      sampleLevel(level, a.x, a.y, a.dx, a.dy - 1.0);
    // A gradient turns with the transpose of the window's shape.
    return std::atan2(shape.b * gx + shape.d * gy, shape.a * gx + shape.c * gy);
}

namespace {

constexpr int kSquares = 20;  // squares across the turned window of the gradient histograms

// The samples of a window 8 * spacing pixels of the corner's level across, turned by
// `orientation` and read `levels` coarser, and the Gaussian weight of its squares per row and
// column (the weight of a square is the product of its row's and its column's).
struct TurnedWindow {
    SquareGrid<kSquares> grid;
    double weight[kSquares];
};

void readTurnedWindow(const ScalePyramid& pyramid, const CornerCandidate& corner, double orientation, double spacing,
                      int levels, double windowSigma, TurnedWindow& window, const WindowShape& shape = WindowShape()) {
    const Anchor a = anchorOn(pyramid, corner, levels);
    const double step = spacing * 8.0 / kSquares * a.step;
    const double c = std::cos(orientation) * step;
    const double s = std::sin(orientation) * step;
    // The shape times the turn; for a square window exactly the turn.
    const double ta = shape.a * c + shape.b * s, tb = shape.b * c - shape.a * s;
    const double tc = shape.c * c + shape.d * s, td = shape.d * c - shape.c * s;
    window.grid.read(a, ta, tb, tc, td);
    for (int i = 0; i < kSquares; ++i) {
        const double u = i + 0.5 - 0.5 * kSquares;
        window.weight[i] = windowSigma > 0.0 ? std::exp(-u * u / (2.0 * windowSigma * windowSigma)) : 1.0;
    }
}

constexpr int kCells = 4;  // across the gradient histograms' window
constexpr int kBins = 8;   // directions of a cell's histogram

// The histograms of the cells and bins with a margin of one on each side, so that interpolation
// never needs a test; the margins are dropped (spatially) or wrapped (in angle) afterwards.
struct CellHistograms {
    double bins[kCells + 2][kCells + 2][kBins + 1] = {};
    double weightSum = 0.0;  // of the squares' Gaussian weights
};

// Each square's gradient, weighed by its Gaussian weight and its size, spread over the cells and
// directions relative to the window's axes, linearly between the two nearest in x, y and angle.
void spreadGradients(const TurnedWindow& window, CellHistograms& cells) {
    const double squaresPerCell = static_cast<double>(kSquares) / kCells;
    // Rows and columns fall alike on the cells: each square's first cell (counting the margin)
    // and its share of the next.
    int firstCell[kSquares];
    double nextShare[kSquares];
    for (int i = 0; i < kSquares; ++i) {
        const double cell = (i + 0.5) / squaresPerCell - 0.5;
        const double whole = wholePart(cell);
        firstCell[i] = static_cast<int>(whole) + 1;
        nextShare[i] = cell - whole;
    }
    for (int j = 0; j < kSquares; ++j) {
        const int y0 = firstCell[j];
        const double fy = nextShare[j];
        for (int i = 0; i < kSquares; ++i) {
            const int x0 = firstCell[i];
            const double fx = nextShare[i];
            double dx, dy;
            window.grid.gradient(i, j, dx, dy);
            const double w = window.weight[j] * window.weight[i];
            cells.weightSum += w;
            const double size = w * std::sqrt(dx * dx + dy * dy);
            if (!(size > 0.0)) continue;
            const double angle = eighthsOfTurn(dx, dy);
            if (!(angle >= 0.0 && angle <= kBins)) continue;
            const double wholeBin = wholePart(angle);
            int b0 = static_cast<int>(wholeBin);
            const double fb = angle - wholeBin;
            if (b0 >= kBins) b0 = 0;
            for (int yy = 0; yy < 2; ++yy) {
                const double wy = yy ? fy : 1.0 - fy;
                for (int xx = 0; xx < 2; ++xx) {
                    const double wxy = wy * (xx ? fx : 1.0 - fx) * size;
                    double* bins = cells.bins[y0 + yy][x0 + xx];
                    bins[b0] += wxy * (1.0 - fb);
                    bins[b0 + 1] += wxy * fb;
                }
            }
        }
    }
}

// The inner cells' histograms, the wrapped bin folded onto the first, cell by cell into
// `descriptor`; returns the sum of their squares.
double gatherCells(const CellHistograms& cells, std::vector<double>& descriptor) {
    descriptor.assign(kCells * kCells * kBins, 0.0);
    double squares = 0.0;
    for (int y = 0; y < kCells; ++y)
        for (int x = 0; x < kCells; ++x) {
            const double* bins = cells.bins[y + 1][x + 1];
            double* out = &descriptor[(y * kCells + x) * kBins];
            for (int b = 0; b < kBins; ++b) out[b] = bins[b];
            out[0] += bins[kBins];
            for (int b = 0; b < kBins; ++b) squares += out[b] * out[b];
        }
    return squares;
}

// Scales the values, whose squares sum to `squares`, to unit length, clips them, takes the square
// roots of their shares where asked and scales them to the settings' length; all zero when the
// window is flat.
void normaliseHistograms(double squares, double weightSum, const HistogramSettings& settings,
                         std::vector<double>& descriptor) {
    // Gradients below a thousandth of a gray value on average: flat up to rounding.
    if (!(std::sqrt(squares) > 1e-3 * weightSum)) {
        std::fill(descriptor.begin(), descriptor.end(), 0.0);
        return;
    }
    // Unit length, large values clipped so that one strong edge does not rule, unit length again.
    double length = std::sqrt(squares);
    squares = 0.0;
    for (double& value : descriptor) {
        value = std::min(value / length, settings.clip);
        squares += value * value;
    }
    length = std::sqrt(squares);
    // Square roots of the shares: distances then weigh small differences in many directions
    // more and a few large ones less.
    if (settings.squareRoots) {
        double sum = 0.0;
        for (double value : descriptor) sum += value;
        for (double& value : descriptor) value = std::sqrt(value / sum);
        length = 1.0;
    }
    for (double& value : descriptor) value *= settings.length / length;
}

}  // namespace

void describeGradientHistograms(const ScalePyramid& pyramid, const CornerCandidate& corner, double orientation,
                                double scale, const HistogramSettings& settings, std::vector<double>& descriptor,
                                const WindowShape& shape) {
    TurnedWindow window;
    readTurnedWindow(pyramid, corner, orientation, settings.spacing * scale, settings.levels, settings.windowSigma,
                     window, shape);
    CellHistograms cells;
    spreadGradients(window, cells);
    const double squares = gatherCells(cells, descriptor);
    normaliseHistograms(squares, cells.weightSum, settings, descriptor);
}

}  // namespace features
