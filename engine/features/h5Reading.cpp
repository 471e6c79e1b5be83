// Every object is reached through hard links only, so that neither a link to another file nor a
// link cycle is followed, and no dataset is read whose data lies outside the file (external or
// virtual storage) or that declares more data than the file can hold.
#include "engine/features/internal/h5Reading.h"

#include <algorithm>
#include <cmath>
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

// Owns one HDF5 identifier and closes it with the matching H5?close function on leaving scope, so
// the early returns below need no cleanup. A negative identifier, which is how HDF5 reports
// failure, is held but not closed. Copying is deleted because two owners would close the same
// identifier twice.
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

// Cuts at each slash and keeps empty components: "a/b" gives "a" and "b", "a//b" gives "a", "" and
// "b", and an empty path gives one empty component. After the last slash the count passed to
// substr is far too large, which substr trims to the end of the string.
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

// absent lets the caller fall back or word its own message, while refused comes with a reason and
// ends the pair. A reason may also be left behind with absent, so it means something only once the
// caller has decided to refuse.
enum class Found { yes, absent, refused };

// Opens the object at path (components joined by '/') below the file, through hard links, every
// step but the last a group and the last of type `last`.
Found openObject(hid_t file, const std::string& path, H5I_type_t last, hid_t& object, std::string& reason) {
    // Walks one component at a time, because a single open of the whole path would follow soft and
    // external links on the way before their type could be checked.
    const std::vector<std::string> parts = pathComponents(path);
    hid_t at = file;
    // The file identifier belongs to the caller and must stay open. From the first successful step
    // on, `at` is an identifier opened here that must be closed here.
    bool ownsAt = false;
    object = -1;
    Found found = Found::yes;
    for (std::size_t i = 0; i < parts.size() && found == Found::yes; ++i) {
        const char* name = parts[i].c_str();
        H5L_info_t link;
        // Checked first so that a missing name can be told from a damaged file: 0 means no such
        // link, negative means the lookup itself failed.
        const htri_t exists = H5Lexists(at, name, H5P_DEFAULT);
        hid_t next = -1;
        if (exists == 0) {
            found = Found::absent;
        } else if (exists < 0 || H5Lget_info(at, name, &link, H5P_DEFAULT) < 0) {
            reason = "the file is damaged";
            found = Found::refused;
        } else if (link.type != H5L_TYPE_HARD) {
            std::string linked = parts[0];
            // Names the path only as far as the link: for a/b/keypoints with the link at b, the
            // message starts with "a/b".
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
        // The parent can go once the child is open, as an HDF5 object identifier does not depend
        // on that of its group. After a failed step next is -1, so nothing is owned and the loop
        // ends.
        if (ownsAt) H5Oclose(at);
        at = next;
        ownsAt = next >= 0;
    }
    if (found == Found::yes) {
        // Ownership passes to the caller on success alone. An object that was opened but has the
        // wrong type is closed below, and object stays -1.
        object = at;
    } else if (ownsAt) {
        H5Oclose(at);
    }
    return found;
}

// Has no general definition, so reading into a type other than the three below fails to link.
// These are functions because the H5T_NATIVE names stand for identifiers that the library sets up
// at run time.
template <class T>
hid_t memoryType();
template <>
hid_t memoryType<double>() {
    return H5T_NATIVE_DOUBLE;
}
template <>
hid_t memoryType<float>() {
    return H5T_NATIVE_FLOAT;
}
template <>
hid_t memoryType<std::int64_t>() {
    return H5T_NATIVE_INT64;
}

// Refuses a dataset whose data lie outside the file or that declares more than the file can hold;
// else its elements fit in memory.
bool storedWithin(hid_t dataset, const std::string& path, unsigned long long fileBytes, hsize_t elements,
                  std::size_t size, std::string& reason) {
    // The creation properties describe how the data are stored and can be examined without reading
    // a single element.
    const Handle creation(H5Dget_create_plist(dataset), H5Pclose);
    if (!creation.ok()) return reason = "the file is damaged", false;
    const H5D_layout_t layout = H5Pget_layout(creation.get());
    const int filters = H5Pget_nfilters(creation.get());
    // The external count is compared with zero rather than tested for being positive, so that a
    // negative error result is refused as well.
    if (layout < 0 || layout == H5D_VIRTUAL || H5Pget_external_count(creation.get()) != 0 || filters < 0) {
        reason = path + " keeps its data outside the file";
        return false;
    }
    // Without filters the data cannot take more bytes than the whole file. With filters a file of
    // 1,000 bytes may declare up to 1,032,000, and where that product would overflow the limit
    // becomes the largest value instead of wrapping to a small one.
    const unsigned long long room = filters == 0                         ? fileBytes
                                    : fileBytes > ~0ull / kMostInflation ? ~0ull
                                                                         : fileBytes * kMostInflation;
    // size is the element's width in the file, not in memory. Both callers limit the number of
    // elements before they come here, which keeps the product on the left small.
    if (elements * size > room) {
        reason = path + " declares more data than the file holds";
        return false;
    }
    return true;
}

template <class T>
bool readAll(hid_t dataset, const std::string& path, hsize_t elements, std::vector<T>& values, std::string& reason) {
    // Allocates for the declared shape before reading, so storedWithin must have accepted the
    // dataset first. An element may grow here: a 2-byte float takes 8 bytes when read as double.
    values.resize(static_cast<std::size_t>(elements));
    // H5Dread converts from the file's type and byte order to that of T. An empty dataset skips
    // the call, since data() of an empty vector may be null.
    if (elements > 0 && H5Dread(dataset, memoryType<T>(), H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0) {
        reason = path + " cannot be read: the file is damaged or compressed in a way this reader lacks";
        return false;
    }
    return true;
}

// Reads the dataset at path: floats (2, 4 or 8 bytes) for double, integers of up to 8 bytes for
// int64; one dimension when columns is 0, else two with that many columns.
template <class T>
Found readArray(hid_t file, unsigned long long fileBytes, const std::string& path, hsize_t columns,
                std::vector<T>& values, std::string& reason) {
    hid_t id;
    const Found found = openObject(file, path, H5I_DATASET, id, reason);
    if (found != Found::yes) return found;
    // Takes over the identifier that openObject handed out, so that the refusals below close it.
    const Handle dataset(id, H5Dclose);
    const bool wantFloat = std::is_floating_point<T>::value;
    const std::string kind = columns ? "an N x " + std::to_string(columns) + " array of " : "a list of ";
    const std::string wanted = path + " is not " + kind + (wantFloat ? "floats" : "integers");

    const Handle type(H5Dget_type(dataset.get()), H5Tclose);
    if (!type.ok()) return reason = "the file is damaged", Found::refused;
    const H5T_class_t typeClass = H5Tget_class(type.get());
    const std::size_t size = H5Tget_size(type.get());
    // Checks class and width before the shape. The sign of an integer is not looked at, so both
    // signed and unsigned lists are taken.
    if (wantFloat ? typeClass != H5T_FLOAT || (size != 2 && size != 4 && size != 8)
                  : typeClass != H5T_INTEGER || size < 1 || size > 8)
        return reason = wanted, Found::refused;

    const Handle space(H5Dget_space(dataset.get()), H5Sclose);
    if (!space.ok()) return reason = "the file is damaged", Found::refused;
    const int rank = columns ? 2 : 1;
    // dims has room for two extents, and H5Sget_simple_extent_dims writes as many as the dataset
    // has. The rank is therefore compared first, and the short circuit keeps a dataset of higher
    // rank from writing past the array.
    hsize_t dims[2] = {0, 0};
    if (H5Sget_simple_extent_type(space.get()) != H5S_SIMPLE || H5Sget_simple_extent_ndims(space.get()) != rank ||
        H5Sget_simple_extent_dims(space.get(), dims, nullptr) != rank || (columns && dims[1] != columns))
        return reason = wanted, Found::refused;
    // Limits the rows before they are multiplied and before anything is allocated.
    if (dims[0] > kMaxGivenKeypoints) {
        reason = path + " declares " + std::to_string(dims[0]) + " rows, more than the " +
                 std::to_string(kMaxGivenKeypoints) + " an image may have";
        return Found::refused;
    }
    // 500 rows of 2 columns make 1000 elements, and a plain list of 500 makes 500.
    const hsize_t elements = dims[0] * (columns ? columns : 1);
    // The order matters: the size is judged against the file before readAll allocates.
    if (!storedWithin(dataset.get(), path, fileBytes, elements, size, reason) ||
        !readAll(dataset.get(), path, elements, values, reason))
        return Found::refused;
    return Found::yes;
}

// An image's descriptors, D x keypoints: floats of 2 or 4 bytes and bytes come as float, exactly;
// floats of 8 bytes as double. wide tells which of the two holds them.
Found readDescriptors(hid_t file, unsigned long long fileBytes, const std::string& path, std::size_t keypoints,
                      std::vector<float>& narrow, std::vector<double>& wide, bool& isWide, std::size_t& length,
                      std::string& reason) {
    hid_t id;
    const Found found = openObject(file, path, H5I_DATASET, id, reason);
    if (found != Found::yes) return found;
    const Handle dataset(id, H5Dclose);
    const std::string wanted =
        path + " is not a D x " + std::to_string(keypoints) + " array of floats or bytes, a column per keypoint";

    const Handle type(H5Dget_type(dataset.get()), H5Tclose);
    if (!type.ok()) return reason = "the file is damaged", Found::refused;
    const H5T_class_t typeClass = H5Tget_class(type.get());
    const std::size_t size = H5Tget_size(type.get());
    // A float of 2 bytes and an unsigned byte both fit a 4-byte float without rounding. Signed
    // bytes and wider integers are refused.
    const bool isFloat = typeClass == H5T_FLOAT && (size == 2 || size == 4 || size == 8);
    const bool isByte = typeClass == H5T_INTEGER && size == 1 && H5Tget_sign(type.get()) == H5T_SGN_NONE;
    if (!isFloat && !isByte) return reason = wanted, Found::refused;

    const Handle space(H5Dget_space(dataset.get()), H5Sclose);
    if (!space.ok()) return reason = "the file is damaged", Found::refused;
    hsize_t dims[2] = {0, 0};
    // The second extent must equal the number of keypoints read before: with 500 keypoints, 128 x
    // 500 is taken and 500 x 128 is refused. As in readArray, the rank is compared before the
    // extents are written.
    if (H5Sget_simple_extent_type(space.get()) != H5S_SIMPLE || H5Sget_simple_extent_ndims(space.get()) != 2 ||
        H5Sget_simple_extent_dims(space.get(), dims, nullptr) != 2 || dims[1] != keypoints)
        return reason = wanted, Found::refused;
    // A length of zero is refused even for an image without keypoints, whereas D x 0 is accepted
    // and reads nothing.
    if (dims[0] == 0 || dims[0] > kMaxDescriptorLength) {
        reason = path + " holds descriptors of " + std::to_string(dims[0]) + " values, not 1 to " +
                 std::to_string(kMaxDescriptorLength);
        return Found::refused;
    }
    const hsize_t elements = dims[0] * dims[1];
    // Bounds the product as well, since a length and a keypoint count that are each allowed can
    // still be too much together.
    if (elements > kMaxDescriptorValues) {
        reason = path + " holds " + std::to_string(elements) + " values, more than the " +
                 std::to_string(kMaxDescriptorValues) + " an image may have";
        return Found::refused;
    }
    length = static_cast<std::size_t>(dims[0]);
    // Decides which vector is filled; the other stays untouched. Eight-byte floats are kept as
    // double because narrowing them would round.
    isWide = isFloat && size == 8;
    if (!storedWithin(dataset.get(), path, fileBytes, elements, size, reason) ||
        !(isWide ? readAll(dataset.get(), path, elements, wide, reason)
                 : readAll(dataset.get(), path, elements, narrow, reason)))
        return Found::refused;
    return Found::yes;
}

// Opens the file read-only, without file locks (a read-only folder or a shared disk may lack
// them) and without the library's plugins.
hid_t openFile(const std::string& path) {
    // Turns off the library's own printing of its error stack; failures are reported through
    // return values and the reason texts instead.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    // With no plugin types allowed, a dataset compressed by a filter that is not built into the
    // library fails in H5Dread, which is the case readAll words as a compression this reader
    // lacks.
    H5PLset_loading_state(0);
    const Handle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    // The second flag tells the library to carry on where the file system has locking disabled. A
    // failure here returns -1, as a failed H5Fopen does.
    if (!access.ok() || H5Pset_file_locking(access.get(), false, true) < 0) return -1;
    return H5Fopen(path.c_str(), H5F_ACC_RDONLY, access.get());
}

// A slash in an image name would be taken as a group boundary, so "a/1.jpg" becomes "a-1.jpg", one
// component of a path in the matches file.
std::string dashed(std::string name) {
    for (char& c : name)
        if (c == '/') c = '-';
    return name;
}

// What the child read of one pair, before it is sent.
struct PairRead {
    // Two values per keypoint, one keypoint after another, so value j belongs to keypoint j / 2.
    std::vector<double> keypoints[2];
    // Decides which of the following fields count: the group, indices and scores when true, the
    // descriptor fields when false.
    bool matched = false;
    std::string group;
    bool reversed = false, scored = false;
    std::vector<std::int64_t> indices;
    std::vector<double> scores;
    std::size_t length = 0;  // of the descriptors
    bool wide = false;       // sent as double, else as float
    std::vector<float> narrow[2];
    std::vector<double> widened[2];
};

// The child's reading, which tells the parent which file it reads whenever that changes.
struct Reader {
    StreamOut out;
    // Borrowed from the handles in sendH5Batch, which outlive the reader and close them.
    hid_t features, matches;  // matches < 0: no matches file
    unsigned long long featuresBytes, matchesBytes;
    H5File reading;
    void now(H5File file) {
        // The notice goes out before the read starts, so the parent already knows the file if the
        // child dies while reading it.
        if (file != reading) putNowReading(out, file);
        reading = file;
    }
};

struct Refusal {
    H5File file;
    std::string reason;
};

// Found::absent: the file holds no group for the pair.
Found readMatches(Reader& reader, const H5PairRequest& pair, PairRead& read, std::string& reason) {
    // For images a/1.jpg and a/2.jpg the groups tried are a-1.jpg/a-2.jpg, a-1.jpg_a-2.jpg, and
    // then the same two with the names swapped.
    const std::string first = dashed(pair.image0), second = dashed(pair.image1);
    // Nested and joined, in both orders; the first group that exists is the pair's.
    const struct {
        std::string group;
        bool reversed;
    } candidates[] = {{first + "/" + second, false},
                      {first + "_" + second, false},
                      {second + "/" + first, true},
                      {second + "_" + first, true}};
    for (const auto& candidate : candidates) {
        hid_t id;
        const Found group = openObject(reader.matches, candidate.group, H5I_GROUP, id, reason);
        if (group == Found::absent) continue;
        if (group == Found::refused) return group;
        // Opened just to learn that the group exists; readArray walks the path again from the
        // file.
        H5Oclose(id);
        const Found matches =
            readArray(reader.matches, reader.matchesBytes, candidate.group + "/matches0", 0, read.indices, reason);
        // Once a group is found the search is over: without matches0 the pair is refused rather
        // than looked for under the next name.
        if (matches == Found::absent) reason = candidate.group + " holds no matches0";
        if (matches != Found::yes) return Found::refused;
        const Found scored = readArray(reader.matches, reader.matchesBytes, candidate.group + "/matching_scores0", 0,
                                       read.scores, reason);
        // Scores are optional, so their absence is no failure, but scores that are present and
        // unusable refuse the pair.
        if (scored == Found::refused) return scored;
        read.group = candidate.group;
        // Only recorded here. The indices are sent as stored, and takeMatches turns them round on
        // the other side.
        read.reversed = candidate.reversed;
        read.scored = scored == Found::yes;
        return Found::yes;
    }
    return Found::absent;
}

// Reads the keypoints of both images, then the matches, and the descriptors only if there are no
// matches. refusal.file is set ahead of each stage so that a failure in it is blamed on the right
// file.
bool readPair(Reader& reader, const H5PairRequest& pair, PairRead& read, Refusal& refusal) {
    const std::string* images[2] = {&pair.image0, &pair.image1};
    refusal.file = kFeaturesFile;
    reader.now(kFeaturesFile);
    for (int i = 0; i < 2; ++i) {
        const Found found = readArray(reader.features, reader.featuresBytes, *images[i] + "/keypoints", 2,
                                      read.keypoints[i], refusal.reason);
        if (found == Found::absent) refusal.reason = "no keypoints for " + *images[i];
        if (found != Found::yes) return false;
    }
    // As the parent checks them, before anything else of the pair can be blamed.
    for (int i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < read.keypoints[i].size(); ++j)
            if (!std::isfinite(read.keypoints[i][j])) {
                refusal.reason = "keypoint " + std::to_string(j / 2) + " of " + *images[i] + " is not finite";
                return false;
            }
    if (reader.matches >= 0) {
        reader.now(kMatchesFile);
        refusal.file = kMatchesFile;
        const Found found = readMatches(reader, pair, read, refusal.reason);
        if (found == Found::refused) return false;
        read.matched = found == Found::yes;
        // A matched pair ends here, so its images need no descriptors in the features file.
        if (read.matched) return true;
    }

    // No matches for the pair: the caller matches the descriptors itself.
    reader.now(kFeaturesFile);
    refusal.file = kFeaturesFile;
    std::size_t lengths[2] = {0, 0};
    bool wide[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        const Found found = readDescriptors(reader.features, reader.featuresBytes, *images[i] + "/descriptors",
                                            read.keypoints[i].size() / 2, read.narrow[i], read.widened[i], wide[i],
                                            lengths[i], refusal.reason);
        if (found == Found::absent)
            refusal.reason = "no descriptors for " + *images[i] + ", which its pair needs without matches";
        if (found != Found::yes) return false;
    }
    // Descriptors of different lengths cannot be compared, and the frame carries one length for
    // both images.
    if (lengths[0] != lengths[1]) {
        refusal.reason = "the descriptors of " + pair.image0 + " hold " + std::to_string(lengths[0]) +
                         " values, those of " + pair.image1 + " " + std::to_string(lengths[1]);
        return false;
    }
    read.length = lengths[0];
    read.wide = wide[0] || wide[1];
    // The frame also carries one width for both images. If one has 8-byte values and the other
    // 4-byte ones, the narrower set is widened, which loses nothing.
    for (int i = 0; i < 2; ++i)
        if (read.wide && !wide[i]) read.widened[i].assign(read.narrow[i].begin(), read.narrow[i].end());
    return true;
}

// The D x N values as N rows of D, in pieces of bounded size.
template <class T>
void putRows(StreamOut& out, const std::vector<T>& values, std::size_t length) {
    const std::size_t rows = length ? values.size() / length : 0;
    std::vector<T> piece;
    // Room for at least one row, otherwise for 64 KiB: 16,384 floats, which is 128 rows of length
    // 128. A piece is written before the next row could exceed the room, so it does not grow.
    piece.reserve(std::max<std::size_t>(length, (std::size_t(1) << 16) / sizeof(T)));
    for (std::size_t row = 0; row < rows; ++row) {
        // Turns columns into rows. With length 2 and 3 keypoints, row 1 takes the values at 1 and
        // 4.
        for (std::size_t d = 0; d < length; ++d) piece.push_back(values[d * rows + row]);
        if (piece.size() + length > piece.capacity() || row + 1 == rows) {
            putBytes(out, piece.data(), piece.size() * sizeof(T));
            piece.clear();
        }
    }
}

void putPair(StreamOut& out, const PairRead& read) {
    const std::size_t points = (read.keypoints[0].size() + read.keypoints[1].size()) / 2;
    // The length precedes the frame, so the size is summed up beforehand and must match the writes
    // below byte for byte. With 3 and 2 keypoints this line gives 1 + 16 + 80 + 1 = 98; float
    // descriptors of length 2 add 8 + 1 + 40, making 147.
    std::size_t bytes = 1 + 2 * sizeof(std::uint64_t) + points * 2 * sizeof(double) + 1;
    if (read.matched)
        bytes += textBytes(read.group) + 1 + sizeof(std::uint64_t) + read.indices.size() * sizeof(std::int64_t) + 1 +
                 (read.scored ? sizeof(std::uint64_t) + read.scores.size() * sizeof(double) : 0);
    else
        bytes += sizeof(std::uint64_t) + 1 + points * read.length * (read.wide ? sizeof(double) : sizeof(float));
    putU64(out, bytes);
    putU8(out, kPairRead);
    for (const std::vector<double>& k : read.keypoints) {
        putU64(out, k.size() / 2);
        putBytes(out, k.data(), k.size() * sizeof(double));
    }
    putU8(out, read.matched ? 1 : 0);
    if (read.matched) {
        putText(out, read.group);
        putU8(out, read.reversed ? 1 : 0);
        putU64(out, read.indices.size());
        putBytes(out, read.indices.data(), read.indices.size() * sizeof(std::int64_t));
        putU8(out, read.scored ? 1 : 0);
        if (read.scored) {
            putU64(out, read.scores.size());
            putBytes(out, read.scores.data(), read.scores.size() * sizeof(double));
        }
        return;
    }
    putU64(out, read.length);
    putU8(out, read.wide ? sizeof(double) : sizeof(float));
    // No row counts are sent, because the parent takes them from the keypoint counts earlier in
    // the frame.
    for (int i = 0; i < 2; ++i) {
        if (read.wide)
            putRows(out, read.widened[i], read.length);
        else
            putRows(out, read.narrow[i], read.length);
    }
}

}  // namespace

// Writes the stream start and then one result frame per pair, in the order of pairs, with notices
// of file changes in between. A file that cannot be opened ends the stream with a refusal that
// stands for the whole batch, while a refused pair does not stop the ones after it.
void sendH5Batch(int fd, const std::string& featuresPath, unsigned long long featuresBytes,
                 const std::string& matchesPath, unsigned long long matchesBytes,
                 const std::vector<H5PairRequest>& pairs) {
    StreamOut out{fd};
    putStreamStart(out);
    const Handle features(openFile(featuresPath), H5Fclose);
    if (!features.ok()) return putRefusal(out, kFileRefused, kFeaturesFile, "not an HDF5 file, or damaged");
    // Sent before the file is opened, so that trouble during the opening is put down to the
    // matches file.
    if (!matchesPath.empty()) putNowReading(out, kMatchesFile);
    const Handle matches(matchesPath.empty() ? -1 : openFile(matchesPath), H5Fclose);
    if (!matchesPath.empty() && !matches.ok())
        return putRefusal(out, kFileRefused, kMatchesFile, "not an HDF5 file, or damaged");
    // The reader gets its own copy of out, so from here on reader.out holds the current write
    // state. Its last field must agree with the last notice sent, or now() would leave out a
    // notice that is needed.
    Reader reader{out,           features.get(), matches.get(),
                  featuresBytes, matchesBytes,   matchesPath.empty() ? kFeaturesFile : kMatchesFile};
    for (const H5PairRequest& pair : pairs) {
        PairRead read;
        Refusal refusal;
        if (readPair(reader, pair, read, refusal))
            putPair(reader.out, read);
        else
            putRefusal(reader.out, kPairRefused, refusal.file, refusal.reason);
        // A failed write means the results no longer arrive, so the remaining pairs are not read.
        if (!reader.out.ok) return;
    }
}

}  // namespace features
