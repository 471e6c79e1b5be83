/*
 * Reads a homography with readHomographyFile and turns the outcome into true, or false after
 * printing a line that names the path.
 */
#include "cli/loadHomography.h"

#include <cstdio>

#include "engine/homography.h"

bool loadHomography(const std::string& path, Homography& H) {
    switch (readHomographyFile(path, H)) {
    case HomographyRead::ok:
        return true;
    case HomographyRead::cannotOpen:
        printf("couldn't open homography file %s\n", path.c_str());
        return false;
    case HomographyRead::tooFewNumbers:
        printf("couldn't read nine numbers from homography file %s\n", path.c_str());
        return false;
    }
    // A value matching no case counts as failure.
    return false;
}
