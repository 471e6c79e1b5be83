// Database files with their feature files. The first byte picks the kind (even: feature files,
// odd: SIFT key files); the rest up to the first NUL is the database file, and what follows the
// NUL is the content of the feature file "f" beside it, which the database may name.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzzSupport.h"
#include "viewer/database.h"

using namespace features;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool sift = data[0] & 1;
    const uint8_t* text = data + 1;
    const size_t rest = size - 1;
    const uint8_t* nul = static_cast<const uint8_t*>(memchr(text, 0, rest));
    const size_t dbSize = nul ? static_cast<size_t>(nul - text) : rest;
    const size_t featureOffset = nul ? dbSize + 1 : rest;
    fuzz::writeScratch("f", text + featureOffset, rest - featureOffset);
    std::string path = fuzz::writeScratch("input.db", text, dbSize);
    FeatureDatabase database;
    if (!database.load(path, sift) && !database.empty()) abort();
    for (const DatabaseItem& item : database)
        if (item.imagePath.compare(0, fuzz::scratchDir().size(), fuzz::scratchDir()) != 0) abort();
    return 0;
}
