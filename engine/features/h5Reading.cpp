// Every object is reached through hard links only, so that neither a link to another file nor a
// link cycle is followed, and no dataset is read whose data lies outside the file (external or
// virtual storage) or that declares more data than the file can hold.
#include "engine/features/internal/h5Reading.h"

#include <cstdint>
#include <hdf5.h>
#include <type_traits>
#include <vector>

#include "engine/features/h5Matches.h"
#include "engine/features/internal/h5Stream.h"

namespace features {

namespace {

// deflate inflates at most about 1032 times; a compressed dataset may declare that much more.
constexpr unsigned long long kMostInflation = 1032;

class Handle {
public:
    Handle(hid_t id, herr_t (*closer)(hid_t)) : id_(id), closer_(closer) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (id_ >= 0) closer_(id_);
    }
    hid_t get() const { return id_; }
    bool ok() const { return id_ >= 0; }

private:
    hid_t id_;
    herr_t (*closer_)(hid_t);
};

std::vector<std::string> pathComponents(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

enum class Found { yes, absent, refused };

// Opens the object at path (components joined by '/') below the file, through hard links, every
// step but the last a group and the last of type `last`.
Found openObject(hid_t file, const std::string& path, H5I_type_t last, hid_t& object, std::string& reason) {
    const std::vector<std::string> parts = pathComponents(path);
    hid_t at = file;
    bool ownsAt = false;
    object = -1;
    Found found = Found::yes;
    for (std::size_t i = 0; i < parts.size() && found == Found::yes; ++i) {
        const char* name = parts[i].c_str();
        H5L_info_t link;
        const htri_t exists = H5Lexists(at, name, H5P_DEFAULT);
        hid_t next = -1;
        if (exists == 0) {
            found = Found::absent;
        } else if (exists < 0 || H5Lget_info(at, name, &link, H5P_DEFAULT) < 0) {
            reason = "the file is damaged";
            found = Found::refused;
        } else if (link.type != H5L_TYPE_HARD) {
            std::string linked = parts[0];
            for (std::size_t j = 1; j <= i; ++j) linked += "/" + parts[j];
            reason = linked + " is a link to elsewhere, which this reader does not follow";
            found = Found::refused;
        } else if ((next = H5Oopen(at, name, H5P_DEFAULT)) < 0) {
            reason = "the file is damaged";
            found = Found::refused;
        } else if (H5Iget_type(next) != (i + 1 == parts.size() ? last : H5I_GROUP)) {
            // A dataset where a group was looked for names no image of this file.
            found = i + 1 == parts.size() ? Found::refused : Found::absent;
            reason = path + " is not a " + (last == H5I_GROUP ? "group" : "dataset");
        }
        if (ownsAt) H5Oclose(at);
        at = next;
        ownsAt = next >= 0;
    }
    if (found == Found::yes) {
        object = at;
    } else if (ownsAt) {
        H5Oclose(at);
    }
    return found;
}

template <class T>
hid_t memoryType();
template <>
hid_t memoryType<double>() {
    return H5T_NATIVE_DOUBLE;
}
template <>
hid_t memoryType<std::int64_t>() {
    return H5T_NATIVE_INT64;
}

// Reads the dataset at path: floats (2, 4 or 8 bytes) for double, integers of up to 8 bytes for
// int64; one dimension when columns is 0, else two with that many columns.
template <class T>
Found readArray(hid_t file, unsigned long long fileBytes, const std::string& path, hsize_t columns,
                std::vector<T>& values, std::string& reason) {
    hid_t id;
    const Found found = openObject(file, path, H5I_DATASET, id, reason);
    if (found != Found::yes) return found;
    const Handle dataset(id, H5Dclose);
    const bool wantFloat = std::is_floating_point<T>::value;
    const std::string kind = columns ? "an N x " + std::to_string(columns) + " array of " : "a list of ";
    const std::string wanted = path + " is not " + kind + (wantFloat ? "floats" : "integers");

    const Handle type(H5Dget_type(dataset.get()), H5Tclose);
    if (!type.ok()) return reason = "the file is damaged", Found::refused;
    const H5T_class_t typeClass = H5Tget_class(type.get());
    const std::size_t size = H5Tget_size(type.get());
    if (wantFloat ? typeClass != H5T_FLOAT || (size != 2 && size != 4 && size != 8)
                  : typeClass != H5T_INTEGER || size < 1 || size > 8)
        return reason = wanted, Found::refused;

    const Handle space(H5Dget_space(dataset.get()), H5Sclose);
    if (!space.ok()) return reason = "the file is damaged", Found::refused;
    const int rank = columns ? 2 : 1;
    hsize_t dims[2] = {0, 0};
    if (H5Sget_simple_extent_type(space.get()) != H5S_SIMPLE || H5Sget_simple_extent_ndims(space.get()) != rank ||
        H5Sget_simple_extent_dims(space.get(), dims, nullptr) != rank || (columns && dims[1] != columns))
        return reason = wanted, Found::refused;
    if (dims[0] > kMaxGivenKeypoints) {
        reason = path + " declares " + std::to_string(dims[0]) + " rows, more than the " +
                 std::to_string(kMaxGivenKeypoints) + " an image may have";
        return Found::refused;
    }

    const Handle creation(H5Dget_create_plist(dataset.get()), H5Pclose);
    if (!creation.ok()) return reason = "the file is damaged", Found::refused;
    const H5D_layout_t layout = H5Pget_layout(creation.get());
    const int filters = H5Pget_nfilters(creation.get());
    if (layout < 0 || layout == H5D_VIRTUAL || H5Pget_external_count(creation.get()) != 0 || filters < 0) {
        reason = path + " keeps its data outside the file";
        return Found::refused;
    }
    const hsize_t elements = dims[0] * (columns ? columns : 1);
    const unsigned long long room = filters == 0                         ? fileBytes
                                    : fileBytes > ~0ull / kMostInflation ? ~0ull
                                                                         : fileBytes * kMostInflation;
    if (elements * size > room) {
        reason = path + " declares more data than the file holds";
        return Found::refused;
    }
    values.resize(static_cast<std::size_t>(elements));
    if (elements > 0 && H5Dread(dataset.get(), memoryType<T>(), H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0) {
        reason = path + " cannot be read: the file is damaged or compressed in a way this reader lacks";
        return Found::refused;
    }
    return Found::yes;
}

// Opens the file read-only, without file locks (a read-only folder or a shared disk may lack
// them) and without the library's plugins.
hid_t openFile(const std::string& path) {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    H5PLset_loading_state(0);
    const Handle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    if (!access.ok() || H5Pset_file_locking(access.get(), false, true) < 0) return -1;
    return H5Fopen(path.c_str(), H5F_ACC_RDONLY, access.get());
}

void sendRefusal(StreamOut& out, const char (&magic)[4], const std::string& reason) {
    putHeader(out, magic, kStreamRefused);
    putText(out, reason);
}

std::string dashed(std::string name) {
    for (char& c : name)
        if (c == '/') c = '-';
    return name;
}

}  // namespace

void sendH5Keypoints(int fd, const std::string& path, unsigned long long fileBytes, const std::string& image0,
                     const std::string& image1) {
    StreamOut out{fd};
    const Handle file(openFile(path), H5Fclose);
    if (!file.ok()) return sendRefusal(out, kKeypointStreamMagic, "not an HDF5 file, or damaged");
    std::vector<double> keypoints[2];
    const std::string* images[2] = {&image0, &image1};
    for (int i = 0; i < 2; ++i) {
        std::string reason;
        const Found found = readArray(file.get(), fileBytes, *images[i] + "/keypoints", 2, keypoints[i], reason);
        if (found == Found::absent) reason = "no keypoints for " + *images[i];
        if (found != Found::yes) return sendRefusal(out, kKeypointStreamMagic, reason);
    }
    putHeader(out, kKeypointStreamMagic, kStreamRead);
    for (const std::vector<double>& k : keypoints) {
        putU64(out, k.size() / 2);
        putBytes(out, k.data(), k.size() * sizeof(double));
    }
}

void sendH5Matches(int fd, const std::string& path, unsigned long long fileBytes, const std::string& image0,
                   const std::string& image1) {
    StreamOut out{fd};
    const Handle file(openFile(path), H5Fclose);
    if (!file.ok()) return sendRefusal(out, kMatchStreamMagic, "not an HDF5 file, or damaged");
    const std::string first = dashed(image0), second = dashed(image1);
    // Nested and joined, in both orders; the first group that exists is the pair's.
    const struct {
        std::string group;
        bool reversed;
    } candidates[] = {{first + "/" + second, false},
                      {first + "_" + second, false},
                      {second + "/" + first, true},
                      {second + "_" + first, true}};
    for (const auto& candidate : candidates) {
        std::string reason;
        hid_t id;
        const Found group = openObject(file.get(), candidate.group, H5I_GROUP, id, reason);
        if (group == Found::absent) continue;
        if (group == Found::refused) return sendRefusal(out, kMatchStreamMagic, reason);
        H5Oclose(id);

        std::vector<std::int64_t> indices;
        std::vector<double> scores;
        const Found matches = readArray(file.get(), fileBytes, candidate.group + "/matches0", 0, indices, reason);
        if (matches == Found::absent) reason = candidate.group + " holds no matches0";
        if (matches != Found::yes) return sendRefusal(out, kMatchStreamMagic, reason);
        const Found scored = readArray(file.get(), fileBytes, candidate.group + "/matching_scores0", 0, scores, reason);
        if (scored == Found::refused) return sendRefusal(out, kMatchStreamMagic, reason);

        putHeader(out, kMatchStreamMagic, kStreamRead);
        putText(out, candidate.group);
        putU8(out, candidate.reversed ? 1 : 0);
        putU64(out, indices.size());
        putBytes(out, indices.data(), indices.size() * sizeof(std::int64_t));
        putU8(out, scored == Found::yes ? 1 : 0);
        if (scored == Found::yes) {
            putU64(out, scores.size());
            putBytes(out, scores.data(), scores.size() * sizeof(double));
        }
        return;
    }
    putHeader(out, kMatchStreamMagic, kStreamNoPair);
}

}  // namespace features
