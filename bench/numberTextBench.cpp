// Reading and writing the toolkit's number text: a 5000-key SIFT-like key file read with the
// token scanner and parsers, and by the program's reader, against the stream and strtod reader, the numbers alone of it
// (argument 0) and of the shipped Harris feature file (1), and feature files written with the
// number writers against a C++ stream and snprintf (0: the Harris features, 1: the 5000 keys).
// Rates are in bytes of text per second of CPU time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/features/feature.h"
#include "support/inputFile.h"
#include "support/numberText.h"
#include "tests/streamReference.h"

using namespace features;

namespace {

// Key files as the SIFT detector writes them: four values of position, scale and orientation,
// then 128 small integers, twenty to a line.
std::string keyText(int keys) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> position(0.0, 800.0), scale(1.0, 20.0), angle(-3.14, 3.14);
    std::exponential_distribution<double> bin(1.0 / 25);
    std::string text = std::to_string(keys) + " 128\n";
    char line[64];
    for (int k = 0; k < keys; ++k) {
        std::snprintf(line, sizeof line, "%.2f %.2f %.2f %.3f", position(random), position(random), scale(random),
                      angle(random));
        text += line;
        for (int v = 0; v < 128; ++v) {
            text += v % 20 == 0 ? "\n " : " ";
            text += std::to_string(std::min(255, static_cast<int>(bin(random))));
        }
        text += '\n';
    }
    return text;
}

const std::string& keys() {
    static const std::string text = keyText(5000);
    return text;
}

// The key file in a file, for the reader that takes a path; removed at exit.
struct KeyFile {
    std::string path = "/tmp/numberTextBench-" + std::to_string(getpid()) + ".key";
    KeyFile() { std::ofstream(path, std::ios::binary) << keys(); }
    ~KeyFile() { std::remove(path.c_str()); }
};

const std::string& keyPath() {
    static const KeyFile file;
    return file.path;
}

// Reads the key text into features as the key reader does, converting numbers with `parse`.
template <class Parse>
bool readKeys(const std::string& text, FeatureList& list, Parse parse) {
    TokenScanner scanner(text.data(), text.size());
    int count = 0, length = 0;
    if (!scanner.readInt(count) || !scanner.readInt(length)) return false;
    list.assign(count, Feature());
    for (Feature& feature : list) {
        double header[4];
        for (double& value : header) {
            if (!parse(scanner, value)) return false;
        }
        feature.descriptor.resize(length);
        for (double& value : feature.descriptor) {
            if (!parse(scanner, value)) return false;
        }
    }
    return true;
}

bool ours(TokenScanner& scanner, double& value) { return scanner.readDouble(value); }

bool withStrtod(TokenScanner& scanner, double& value) {
    const char *first, *last;
    if (scanner.next(first, last) != TokenScanner::Result::token) return false;
    char buffer[TokenScanner::kMaxTokenLength + 1];
    std::copy(first, last, buffer);
    buffer[last - first] = '\0';
    char* end;
    value = std::strtod(buffer, &end);
    return *end == '\0';
}

void setBytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void readKeysOurs(benchmark::State& state) {
    FeatureList list;
    for (auto _ : state) {
        // The whole file read at once, then scanned in memory.
        std::string text, problem;
        if (!readWholeFile(keyPath(), text, problem)) state.SkipWithError(problem.c_str());
        if (!readKeys(text, list, ours)) state.SkipWithError("refused");
        benchmark::DoNotOptimize(list.data());
    }
    setBytes(state, keys().size());
}
BENCHMARK(readKeysOurs)->Name("ReadKeys/5000/ours")->Unit(benchmark::kMillisecond);

void readKeysStrtod(benchmark::State& state) {
    FeatureList list;
    const std::string& text = keys();
    for (auto _ : state) {
        if (!readKeys(text, list, withStrtod)) state.SkipWithError("refused");
        benchmark::DoNotOptimize(list.data());
    }
    setBytes(state, keys().size());
}
BENCHMARK(readKeysStrtod)->Name("ReadKeys/5000/strtod")->Unit(benchmark::kMillisecond);

// The shipped Harris feature file: mostly six-digit fractions.
const std::string& harrisText() {
    static const std::string text = [] {
        std::string contents, problem;
        readWholeFile(REPO_DATA_DIR "/coffee/img1.f", contents, problem);
        return contents;
    }();
    return text;
}

// The numbers alone, into one array: the scanner and parser without file or allocation.
template <class Parse>
void parseAll(benchmark::State& state, Parse parse) {
    const std::string& text = state.range(0) == 0 ? keys() : harrisText();
    std::vector<double> values(text.size() / 2);
    for (auto _ : state) {
        TokenScanner scanner(text.data(), text.size());
        std::size_t n = 0;
        while (scanner.remaining() > 1) {
            if (!parse(scanner, values[n++])) state.SkipWithError("refused");
        }
        benchmark::DoNotOptimize(values.data());
    }
    setBytes(state, text.size());
}

void parseOurs(benchmark::State& state) { parseAll(state, ours); }
BENCHMARK(parseOurs)->Name("ParseNumbers/ours")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void parseStrtod(benchmark::State& state) { parseAll(state, withStrtod); }
BENCHMARK(parseStrtod)->Name("ParseNumbers/strtod")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The program's key reader, from the path: the file read whole, scanned, parsed into features.
void readKeysProgram(benchmark::State& state) {
    FeatureList list;
    for (auto _ : state) {
        if (!list.loadSIFT(keyPath())) state.SkipWithError("refused");
        benchmark::DoNotOptimize(list.data());
    }
    setBytes(state, keys().size());
}
BENCHMARK(readKeysProgram)->Name("ReadKeys/5000/program")->Unit(benchmark::kMillisecond);

// The reader it replaced: a file stream, token by token, strtod.
void readKeysStream(benchmark::State& state) {
    FeatureList list;
    for (auto _ : state) {
        if (!streamReference::loadKeys(list, keyPath())) state.SkipWithError("refused");
        benchmark::DoNotOptimize(list.data());
    }
    setBytes(state, keys().size());
}
BENCHMARK(readKeysStream)->Name("ReadKeys/5000/stream")->Unit(benchmark::kMillisecond);

// The shipped Harris features (six-digit fractions) and the 5000 keys as features (integers).
const FeatureList& featuresToWrite(int which) {
    static const FeatureList harris = [] {
        FeatureList list;
        list.load(REPO_DATA_DIR "/coffee/img1.f");
        return list;
    }();
    static const FeatureList sift = [] {
        FeatureList list;
        readKeys(keys(), list, ours);
        for (std::size_t k = 0; k < list.size(); ++k) {
            list[k].type = 9;
            list[k].id = static_cast<int>(k + 1);
        }
        return list;
    }();
    return which == 0 ? harris : sift;
}

// Room for the feature file of `list` with the longest numbers.
std::size_t roomFor(const FeatureList& list) {
    std::size_t bound = kMaxIntegerChars + 1;
    for (const Feature& feature : list) bound += (feature.descriptor.size() + 6) * (kMaxGeneralChars + 1);
    return bound;
}

// The feature file's layout (see writeFeature), numbers written by `general`; returns its length.
template <class General>
std::size_t writeFeatures(const FeatureList& list, char* out, General general) {
    char* at = out;
    at = writeInteger(at, list.size());
    *at++ = '\n';
    for (const Feature& feature : list) {
        at = writeInteger(at, feature.type);
        *at++ = '\n';
        at = writeInteger(at, feature.id);
        *at++ = '\n';
        at = writeInteger(at, feature.x);
        *at++ = ' ';
        at = writeInteger(at, feature.y);
        *at++ = '\n';
        at = general(at, feature.orientation);
        *at++ = '\n';
        at = writeInteger(at, feature.descriptor.size());
        *at++ = '\n';
        for (double value : feature.descriptor) {
            at = general(at, value);
            *at++ = '\n';
        }
    }
    return static_cast<std::size_t>(at - out);
}

void writeOurs(benchmark::State& state) {
    const FeatureList& list = featuresToWrite(static_cast<int>(state.range(0)));
    std::unique_ptr<char[]> out(new char[roomFor(list)]);
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = writeFeatures(list, out.get(), writeGeneral6);
        benchmark::DoNotOptimize(out.get());
    }
    setBytes(state, bytes);
}
BENCHMARK(writeOurs)->Name("WriteFeatures/ours")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void writeSnprintf(benchmark::State& state) {
    const FeatureList& list = featuresToWrite(static_cast<int>(state.range(0)));
    std::unique_ptr<char[]> out(new char[roomFor(list)]);
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = writeFeatures(list, out.get(), [](char* at, double value) {
            return at + std::snprintf(at, kMaxGeneralChars + 1, "%g", value);
        });
        benchmark::DoNotOptimize(out.get());
    }
    setBytes(state, bytes);
}
BENCHMARK(writeSnprintf)->Name("WriteFeatures/snprintf")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Today's writer: writeFeature on a C++ stream.
void writeStream(benchmark::State& state) {
    const FeatureList& list = featuresToWrite(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::ostringstream out;
        out << list.size() << '\n';
        for (const Feature& feature : list) writeFeature(out, feature);
        bytes = out.str().size();
        benchmark::DoNotOptimize(bytes);
    }
    setBytes(state, bytes);
}
BENCHMARK(writeStream)->Name("WriteFeatures/stream")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
