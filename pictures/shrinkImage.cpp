// Area-mean shrinking of RGB pictures.
#include "pictures/shrinkImage.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace features {

// Finds the factor that fits a picture into a box without enlarging it, and shrinks by averaging
// blocks of source pixels. Neighbouring blocks share their boundaries, so each source pixel counts
// exactly once. A picture without width or height gets factor 1, which avoids dividing by zero,
// and is returned as a copy when shrunk.
double fitScale(int width, int height, int maxWidth, int maxHeight) {
    if (width <= 0 || height <= 0) return 1.0;
    return std::min({1.0, static_cast<double>(maxWidth) / width, static_cast<double>(maxHeight) / height});
}

RgbImage shrinkImage(const RgbImage& image, double scale) {
    if (scale >= 1.0 || image.width <= 0 || image.height <= 0) return image;
    // A thin side could round to zero: 2 pixels at scale 0.16 give 0.32, raised to 1.
    const int width = std::max(1, static_cast<int>(std::lround(image.width * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(image.height * scale)));
    // Source columns and rows [from[k], from[k + 1]) make target column or row k; never empty, as
    // the target is no larger than the source.
    auto spans = [](int source, int target) {
        // One boundary more than targets, the last equal to the source size: 5 pixels into 2 give
        // 0, 2, 5, so blocks of 2 and 3.
        std::vector<int> from(static_cast<std::size_t>(target) + 1);
        for (int k = 0; k <= target; ++k)
            from[static_cast<std::size_t>(k)] = static_cast<int>(static_cast<long long>(k) * source / target);
        return from;
    };
    const std::vector<int> columns = spans(image.width, width), rows = spans(image.height, height);
    RgbImage out(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            long sum[3] = {0, 0, 0};
            long count = 0;
            for (int sy = rows[y]; sy < rows[y + 1]; ++sy)
                for (int sx = columns[x]; sx < columns[x + 1]; ++sx, ++count) {
                    const uint8_t* p = image.at(sx, sy);
                    for (int c = 0; c < 3; ++c) sum[c] += p[c];
                }
            uint8_t* q = out.at(x, y);
            // Adding half the count rounds to nearest: a sum of 11 over 4 pixels gives 13 / 4 = 3,
            // not 2.
            for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>((sum[c] + count / 2) / count);
        }
    }
    return out;
}

}  // namespace features
