// Folders written whole or not at all, as OutputFile writes files: everything goes into a
// temporary folder beside the target ("<name>.partial-XXXXXX") and only a complete folder takes
// the target's place. An earlier folder at the target is swapped out in one step where the file
// system can (renameat2 with RENAME_EXCHANGE), else renamed away just before the new one is
// renamed in; either way a killed process leaves the earlier folder or none at the target, never
// half of one.
#pragma once

#include <string>

namespace features {

// Empty when this process may remove the folder and everything below it (every folder in it
// writable and searchable, links not followed), else "PATH: reason" for the first that is not.
std::string treeNotRemovable(const std::string& folder);

class OutputFolder {
public:
    explicit OutputFolder(std::string path);
    // A folder never published is removed with everything in it.
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Creates the temporary folder; false (with reason()) when the parent does not take it.
    bool open();
    // The temporary folder to write into; empty until open() succeeded.
    const std::string& temporary() const { return temporary_; }
    // Puts the temporary folder in the target's place and removes the earlier folder. False (with
    // reason()) when it cannot; the target is then as it was. An earlier folder that this process
    // may not empty (a read-only folder in it) is left whole where it was.
    bool publish();

    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }

private:
    void fail(int error);
    bool removeEarlier(const std::string& earlier);

    std::string path_;
    std::string temporary_;
    std::string reason_;
};

}  // namespace features
