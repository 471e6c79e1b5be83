// Scratch files for the fuzz targets, whose readers take paths.
#include "fuzz/fuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

const std::string& scratchDir() {
    static const std::string dir = [] {
        // Memory-backed when available: every input goes through a file.
        char inMemory[] = "/dev/shm/features-fuzz-XXXXXX";
        char onDisk[] = "/tmp/features-fuzz-XXXXXX";
        const char* made = mkdtemp(inMemory);
        if (!made) made = mkdtemp(onDisk);
        if (!made) abort();
        return std::string(made);
    }();
    return dir;
}

std::string writeScratch(const std::string& name, const uint8_t* data, size_t size) {
    std::string path = scratchDir() + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) abort();
    if (size > 0 && fwrite(data, 1, size, file) != size) abort();
    fclose(file);
    return path;
}

}  // namespace fuzz
