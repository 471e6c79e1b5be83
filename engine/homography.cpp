#include "engine/homography.h"

#include <fstream>
#include <istream>

HomographyRead readHomography(std::istream& in, Homography& H) {
    Homography read;
    for (double& value : read.h) {
        if (!(in >> value)) return HomographyRead::tooFewNumbers;
    }
    H = read;
    return HomographyRead::ok;
}

HomographyRead readHomographyFile(const std::string& path, Homography& H) {
    std::ifstream in(path);
    if (!in) return HomographyRead::cannotOpen;
    return readHomography(in, H);
}
