// Building a set of files beside its folder and moving it into place.
#include "cli/setFolder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace features {

// Carries a set of files from a uniquely named temporary folder to its target: startBuildFolder
// makes the folder, add records the names put in it, and moveSetIntoPlace renames them. The
// destructor removes whatever path_ and created_ still name, files first because rmdir takes only
// an empty folder. An empty path_ means there is nothing to remove, as before create succeeds or
// after release.
BuildFolder::~BuildFolder() {
    if (path_.empty()) return;
    for (const std::string& name : created_) ::unlink((path_ + "/" + name).c_str());
    ::rmdir(path_.c_str());
}

bool BuildFolder::create(const std::string& target) {
    std::string pattern = target + ".partial-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return false;
    path_ = name.data();
    return true;
}

void BuildFolder::moved(const std::string& name) {
    // The name must have been added before, since erasing end() is undefined.
    created_.erase(std::find(created_.begin(), created_.end(), name));
}

bool startBuildFolder(const std::string& folder, BuildFolder& build, bool& folderExists) {
    std::error_code error;
    folderExists = std::filesystem::exists(folder, error);
    if (folderExists && !std::filesystem::is_directory(folder, error)) {
        printf("couldn't create folder %s\n", folder.c_str());
        return false;
    }
    const std::filesystem::path parent = std::filesystem::path(folder).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, error);
    if (!build.create(folder)) {
        printf("couldn't create folder %s\n", folder.c_str());
        return false;
    }
    return true;
}

bool moveSetIntoPlace(BuildFolder& build, const std::string& folder, bool folderExists,
                      const std::vector<std::string>& names) {
    if (!folderExists && std::rename(build.path().c_str(), folder.c_str()) == 0) {
        build.release();
        return true;
    }
    // Also reached when renaming the whole folder failed. Files moved before a failure stay in the
    // target.
    for (const std::string& name : names) {
        if (std::rename((build.path() + "/" + name).c_str(), (folder + "/" + name).c_str()) != 0) {
            printf("couldn't write %s: %s\n", (folder + "/" + name).c_str(), std::strerror(errno));
            return false;
        }
        build.moved(name);
    }
    return true;
}

}  // namespace features
