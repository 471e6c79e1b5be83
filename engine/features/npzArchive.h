// The members of a numpy .npz archive as numpy's own loader finds them: an array `name` is the
// member `name.npy` (or `name`), one only; an archive Python's zip reader would refuse (cut short,
// encrypted members) is refused here too, so that the program never reads other data than numpy
// shows the user.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "engine/features/npyArray.h"

namespace features {

struct ZipCloser {
    void operator()(void* archive) const;
};
using ZipArchive = std::unique_ptr<void, ZipCloser>;

// Opens a regular file of at most `maxFileBytes` as a zip archive. False with a one-line reason
// (without the file's name) when it cannot be opened, is not a regular file, is too large, is no
// zip archive or its end record is cut short.
bool openNpzArchive(const std::string& path, std::size_t maxFileBytes, ZipArchive& archive, std::string& problem);

// Whether a member holds array `name` (once or more, as readNpzMember looks for it).
bool npzHoldsArray(void* archive, const std::string& name);

// The bytes of array `name` (as "keypoints"), inflated up to `maxBytes`. False with a one-line
// reason when no member or more than one holds it, or the member is encrypted, compressed
// otherwise than stored or deflated, larger, unreadable or damaged (its CRC is checked).
bool readNpzMember(void* archive, const std::string& name, std::size_t maxBytes, std::string& bytes,
                   std::string& problem);

// Array `name` read by readNpzMember within `maxBytes` and parsed by `parse` (parseNpyMatrix or
// parseNpyArray); a parse's reason is given as "name.npy: why".
bool readNpzArray(void* archive, const std::string& name, std::size_t maxBytes,
                  bool (*parse)(std::string, NpyMatrix&, std::string&), NpyMatrix& array, std::string& problem);

}  // namespace features
