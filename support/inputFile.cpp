// readWholeFile: one read sized by the file, not a character at a time.
#include "support/inputFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace features {

bool readWholeFile(const std::string& path, std::string& contents) {
    return readWholeInput(path, contents, SIZE_MAX) == WholeFileRead::ok;
}

WholeFileRead readWholeInput(const std::string& path, std::string& contents, std::size_t maxUnsizedBytes) {
    contents.clear();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return WholeFileRead::cannotOpen;
    struct stat status;
    if (fstat(fileno(file.get()), &status) != 0) return WholeFileRead::cannotRead;
    if (!S_ISREG(status.st_mode)) {
        // A pipe or device has no size to go by: its bytes as they come, until it ends, read
        // straight into the growing buffer.
        constexpr std::size_t kBlock = 1 << 16;
        std::size_t size = 0;
        std::size_t got;
        do {
            if (contents.size() - size < kBlock) contents.resize(std::max(2 * contents.size(), size + kBlock));
            got = std::fread(&contents[size], 1, kBlock, file.get());
            if (got > maxUnsizedBytes - size) {
                contents.clear();
                return WholeFileRead::tooLarge;
            }
            size += got;
        } while (got > 0);
        contents.resize(size);
        if (std::ferror(file.get())) {
            contents.clear();
            return WholeFileRead::cannotRead;
        }
        return WholeFileRead::ok;
    }
    contents.resize(static_cast<std::size_t>(status.st_size));
    if (std::fread(contents.data(), 1, contents.size(), file.get()) != contents.size()) {
        contents.clear();
        return WholeFileRead::cannotRead;
    }
    // A file that grew since: nothing is cut off silently.
    if (std::fgetc(file.get()) != EOF) {
        contents.clear();
        return WholeFileRead::cannotRead;
    }
    return WholeFileRead::ok;
}

}  // namespace features
