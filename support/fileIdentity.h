// What a path names on disk, for keeping outputs away from inputs and from special files.
#pragma once

#include <sys/stat.h>

#include <string>

namespace features {

// True when both paths name one existing file (same device and inode, links followed).
bool sameFile(const std::string& first, const std::string& second);
// True when nothing exists at path yet or it is a regular file (links followed): the only kinds
// an output may replace. Writing to a FIFO or a device would block or never end.
bool isRegularOrAbsent(const std::string& path);
// True when two output paths lead to one file: an existing file's device and inode, else the
// resolved folder's device and inode and the last name ("e.csv", "./e.csv", "d/../e.csv" and a
// link to it all name one output).
bool sameOutput(const std::string& first, const std::string& second);
// True when path is a regular file (links followed).
bool isRegularFile(const std::string& path);

// Opens path for reading without waiting for a writer, as opening a named pipe otherwise would,
// and fills `status` (O_NONBLOCK is still set). -1 when it cannot be opened or examined.
int openWithoutWaiting(const char* path, struct stat& status);

}  // namespace features
