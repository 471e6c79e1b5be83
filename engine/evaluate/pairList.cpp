// Reading pair lists line by line: each line is a pair or one problem naming its line.
#include "engine/evaluate/pairList.h"

#include <sys/stat.h>

#include <cmath>
#include <cstddef>

#include "support/inputFile.h"
#include "support/numberText.h"
#include "support/terminalText.h"

namespace features {

namespace {

// A list of some million pairs at a few hundred bytes a line.
constexpr std::size_t kMaxPairListBytes = std::size_t(256) << 20;
constexpr double kRotationTolerance = 1e-6;

// A stretch of characters with `last` excluded. It owns nothing, so the text it points into must
// outlive it.
struct Field {
    const char* first;
    const char* last;
    std::string text() const { return std::string(first, last); }
};

// "data" and "data/" both give "data/a.jpg". An empty dataset leaves the name alone, as a leading
// slash would point it at the root folder.
std::string joinedPath(const std::string& dataset, const std::string& name) {
    if (dataset.empty()) return name;
    if (dataset.back() == '/') return dataset + name;
    return dataset + "/" + name;
}

// Empty when the listed name stays inside the dataset, else why not.
std::string nameProblem(const std::string& name) {
    // stat takes a C string and would stop at the NUL, checking another file than the one listed.
    if (name.find('\0') != std::string::npos) return "picture name holds a NUL byte";
    if (name[0] == '/') return "picture name " + name + " is absolute";
    std::size_t start = 0;
    // Whole components are compared, so "a/../b" is refused while "a..b" passes. The last
    // component sets start to size + 1, which ends the loop.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return "picture name " + name + " climbs out of the dataset";
        start = end + 1;
    }
    return "";
}

double determinant3(const double* m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

bool allFinite(const double* values, int count) {
    for (int k = 0; k < count; ++k)
        if (!std::isfinite(values[k])) return false;
    return true;
}

// Empty when K can be a camera's intrinsics: finite and far from singular for its scale.
std::string intrinsicsProblem(const double* K, const char* which) {
    if (!allFinite(K, 9)) return std::string(which) + " is not finite";
    // The determinant grows with the cube of the entries, so the limit does too and the unit of K
    // doesn't matter. Focal lengths of 500 with a centre of (320, 240) give 250000 against
    // 1.25e-4. The negated comparison also refuses an all-zero K and a NaN from overflow.
    double scale = 0.0;
    for (int k = 0; k < 9; ++k) scale = std::fmax(scale, std::fabs(K[k]));
    if (!(std::fabs(determinant3(K)) > 1e-12 * scale * scale * scale)) return std::string(which) + " is singular";
    return "";
}

// RᵀR = I and det R = +1, each to the tolerance; NaN fails every comparison.
bool isRotation(const double* R) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double dot = 0.0;
            for (int k = 0; k < 3; ++k) dot += R[3 * k + i] * R[3 * k + j];
            if (!(std::fabs(dot - (i == j ? 1.0 : 0.0)) <= kRotationTolerance)) return false;
        }
    // A mirroring such as diag(1, 1, -1) passes the loop above; only its determinant of -1 tells
    // it from a rotation.
    return std::fabs(determinant3(R) - 1.0) <= kRotationTolerance;
}

bool isRegularFile(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// One pair from the fields of a line; empty when it is good, else the line's problem.
std::string readPair(const std::vector<Field>& fields, const std::string& dataset, ScenePair& pair) {
    const std::size_t count = fields.size();
    // Two names come first, then K0 and K1 (18 numbers), then R and t (12) or a 4x4 T (16); 38
    // adds two turns before K0. The check also keeps the numbers, at most 36, within the array
    // below.
    if (count != 32 && count != 36 && count != 38) return std::to_string(count) + " fields, not 32, 36 or 38";
    double numbers[36];
    for (std::size_t k = 2; k < count; ++k) {
        if (!parseDouble(fields[k].first, fields[k].last, numbers[k - 2]))
            return "field " + std::to_string(k + 1) + " is not a number: " + fields[k].text();
    }
    const double* at = numbers;
    if (count == 38) {
        for (int side = 0; side < 2; ++side) {
            if (at[side] != 0.0)
                return "rot" + std::to_string(side) + " is " + fields[2 + side].text() +
                       ": only unturned pictures (0) are read";
        }
        at += 2;
    }
    for (int k = 0; k < 9; ++k) pair.K0[k] = at[k];
    for (int k = 0; k < 9; ++k) pair.K1[k] = at[9 + k];
    at += 18;
    if (count == 32) {
        for (int k = 0; k < 9; ++k) pair.R[k] = at[k];
        for (int k = 0; k < 3; ++k) pair.t[k] = at[9 + k];
    } else {
        if (!(at[12] == 0.0 && at[13] == 0.0 && at[14] == 0.0 && at[15] == 1.0)) return "T's last row is not 0 0 0 1";
        // Each row of T is a row of R followed by one entry of t, so t stands at 3, 7 and 11.
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) pair.R[3 * row + col] = at[4 * row + col];
            pair.t[row] = at[4 * row + 3];
        }
    }
    for (const char* which : {"K0", "K1"}) {
        const std::string why = intrinsicsProblem(which[1] == '0' ? pair.K0 : pair.K1, which);
        if (!why.empty()) return why;
    }
    if (!isRotation(pair.R)) return "R is not a rotation to 1e-6 (RtR = I, det R = +1)";
    if (!allFinite(pair.t, 3)) return "t is not finite";
    pair.name0 = fields[0].text();
    pair.name1 = fields[1].text();
    // Names are judged before the disk is touched, so a path that climbs out of the dataset is not
    // looked up.
    for (const std::string* name : {&pair.name0, &pair.name1}) {
        const std::string why = nameProblem(*name);
        if (!why.empty()) return why;
    }
    pair.image0 = joinedPath(dataset, pair.name0);
    pair.image1 = joinedPath(dataset, pair.name1);
    for (const std::string* image : {&pair.image0, &pair.image1}) {
        if (!isRegularFile(*image)) return "no picture " + *image;
    }
    return "";
}

std::string withoutExtension(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t fileStart = slash == std::string::npos ? 0 : slash + 1;
    // The last dot may belong to a folder: in "v1.2/img" it stands before fileStart 5, so the name
    // is kept whole.
    const std::size_t dot = name.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string::npos || dot <= fileStart) return name;
    return name.substr(0, dot);
}

std::string stemOf(const std::string& name) {
    const std::string bare = withoutExtension(name);
    const std::size_t slash = bare.rfind('/');
    return slash == std::string::npos ? bare : bare.substr(slash + 1);
}

}  // namespace

bool readPairList(const std::string& path, const std::string& dataset, PairList& list, std::string& problem) {
    list = PairList();
    std::string text;
    std::string why;
    if (!readWholeInput(path, text, kMaxUnsizedInputBytes, kMaxPairListBytes, why)) {
        // The cause is recognised only by its exact text; were that worded differently, the
        // failure would still be reported, but without the cause.
        const bool tooLarge = why == path + " is too large";
        problem = printableText("couldn't read pair list " + path + (tooLarge ? ": too large" : ""));
        return false;
    }
    std::vector<Field> fields;
    std::size_t start = 0;
    // Blank and comment lines are counted too, so the number matches the line in an editor.
    for (int line = 1; start < text.size(); ++line) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::size_t first = start;
        while (first < end && TokenScanner::isSpace(text[first])) ++first;
        TokenScanner scanner(text.data() + first, end - first);
        // Moved on before the skip below, or a blank line would be read again forever.
        start = end + 1;
        if (first == end || text[first] == '#') continue;
        fields.clear();
        Field field;
        TokenScanner::Result got;
        while ((got = scanner.next(field.first, field.last)) == TokenScanner::Result::token) fields.push_back(field);
        ScenePair pair;
        pair.line = line;
        // A field that is too long ends the scan early, so it is named here before readPair could
        // complain of a wrong field count.
        const std::string why = got == TokenScanner::Result::tooLong
                                    ? "a field longer than " + std::to_string(TokenScanner::kMaxTokenLength) + " bytes"
                                    : readPair(fields, dataset, pair);
        if (why.empty()) {
            list.pairs.push_back(std::move(pair));
        } else {
            list.problems.push_back(printableText("skipped pair " + std::to_string(line) + ": " + why));
        }
    }
    return true;
}

std::vector<PatternField> pictureFields(const std::string& listed) {
    return {{"{name}", withoutExtension(listed)}, {"{stem}", stemOf(listed)}};
}

std::vector<PatternField> pairFields(const std::string& name0, const std::string& name1) {
    return {{"{name0}", withoutExtension(name0)},
            {"{name1}", withoutExtension(name1)},
            {"{stem0}", stemOf(name0)},
            {"{stem1}", stemOf(name1)}};
}

// One pass from left to right: filled-in values are not searched again, so a picture name holding
// "{stem}" stays as it is. At each position the first matching field wins, else one character is
// copied. No key may be empty, as it would match without moving on.
std::string fillPattern(const std::string& pattern, const std::vector<PatternField>& fields) {
    std::string filled;
    for (std::size_t at = 0; at < pattern.size();) {
        bool matched = false;
        for (const PatternField& field : fields) {
            if (pattern.compare(at, field.key.size(), field.key) != 0) continue;
            filled += field.value;
            at += field.key.size();
            matched = true;
            break;
        }
        if (!matched) filled += pattern[at++];
    }
    return filled;
}

}  // namespace features
