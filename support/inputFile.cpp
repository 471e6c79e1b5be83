// readWholeFile: one read sized by the file, not a character at a time.
#include "support/inputFile.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

bool readWholeFile(const std::string& path, std::string& contents) {
    contents.clear();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return false;
    struct stat status;
    if (fstat(fileno(file.get()), &status) != 0) return false;
    if (!S_ISREG(status.st_mode)) {
        // A pipe or device has no size to go by: its bytes as they come, until it ends.
        char block[1 << 16];
        std::size_t got;
        while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) contents.append(block, got);
        if (std::ferror(file.get())) {
            contents.clear();
            return false;
        }
        return true;
    }
    contents.resize(static_cast<std::size_t>(status.st_size));
    if (std::fread(contents.data(), 1, contents.size(), file.get()) != contents.size()) {
        contents.clear();
        return false;
    }
    // A file that grew since: nothing is cut off silently.
    if (std::fgetc(file.get()) != EOF) {
        contents.clear();
        return false;
    }
    return true;
}
