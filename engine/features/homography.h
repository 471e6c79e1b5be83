// The 3 x 3 homography: projecting points, the algebra the test-set generator needs, and the
// homography file (nine numbers separated by whitespace, row by row; line breaks carry no
// meaning and anything after the ninth number is ignored).
#pragma once

#include <string>

namespace features {

// Row by row: h[0] h[1] h[2] / h[3] h[4] h[5] / h[6] h[7] h[8].
struct Homography {
    double h[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

void projectPoint(double x, double y, const Homography& H, double& xNew, double& yNew);

// a · b: first b, then a.
Homography multiplyHomographies(const Homography& a, const Homography& b);
// The adjugate divided by the determinant, each entry as written in the code (the determinant
// expanded along the first row), without any check: a singular matrix gives entries that are
// infinite or not a number.
Homography inverseHomography(const Homography& H);
// The same, refusing (false, inverse left as it was) a singular or not finite matrix.
bool invertHomography(const Homography& H, Homography& inverse);
// Divides by h22 so that it becomes 1; false when h22 is 0.
bool normalizeHomography(Homography& H);

// False when the file cannot be opened ("couldn't open homography file PATH") or holds fewer than
// nine numbers ("couldn't read nine numbers from homography file PATH"); H is then left as it was.
bool readHomographyFile(const std::string& path, Homography& H, std::string& problem);

// The text a homography file holds: three lines of three numbers in exponent form, ten decimals.
std::string homographyFileText(const Homography& H);
// H with every entry rounded as homographyFileText stores it.
Homography homographyAsStored(const Homography& H);

}  // namespace features
