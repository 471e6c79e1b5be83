// A set of files (makeSequence's views, makeScene's views and pair list) built in a temporary
// folder beside the target and moved into place only when every file is complete.
#pragma once

#include <string>
#include <vector>

namespace features {

// The folder the set is built in, beside the target; everything this run put there is removed
// again unless the set was moved into place.
class BuildFolder {
public:
    BuildFolder() = default;
    BuildFolder(const BuildFolder&) = delete;
    BuildFolder& operator=(const BuildFolder&) = delete;
    ~BuildFolder();
    bool create(const std::string& target);
    const std::string& path() const { return path_; }
    void add(const std::string& name) { created_.push_back(name); }
    void moved(const std::string& name);
    void release() { path_.clear(); }

private:
    std::string path_;
    std::vector<std::string> created_;
};

// Makes the build folder beside `folder` (and the folders above it); says whether `folder`
// already exists. False, with the line printed, when it cannot be a folder or none can be made.
bool startBuildFolder(const std::string& folder, BuildFolder& build, bool& folderExists);

// A new folder takes the whole set in one rename; an existing one gets the set's files one
// rename each, all made only now that every file is complete. Nothing else in it is touched.
// False, with the line printed, when a rename fails.
bool moveSetIntoPlace(BuildFolder& build, const std::string& folder, bool folderExists,
                      const std::vector<std::string>& names);

}  // namespace features
