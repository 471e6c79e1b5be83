// The settings entries, their JSON object, the table's line, and the settings file read back.
#include "engine/evaluate/evaluationSettings.h"

#include <cstdio>
#include <cstdlib>

#include "engine/evaluate/evaluationReport.h"

namespace features {

// Renders an evaluation's settings as name/value entries and lays those entries out as text.
// settingEntries turns each value into JSON text once; settingsJsonObject and settingsLine then
// print the same entries as an object or as a single line, copying the values unescaped because
// they are JSON already. parseSettingsText takes apart the object written with indent 2 and hands
// the values back as text, without interpreting them. The sequence names are a function-local
// static, built on the first call and returned by reference.
const std::vector<std::string>& largeHpatchesSequences() {
    static const std::vector<std::string> names = {"i_contruction",   "i_crownnight", "i_dc",          "i_pencils",
                                                   "i_whitebuilding", "v_artisans",   "v_astronautis", "v_talent"};
    return names;
}

// Tries 1 to 17 significant digits and stops at the first text strtod reads back as the same
// value; 17 are enough for any finite double. Shortest refers to digits, not characters: 0.1 gives
// "0.1", but 1000 already matches at one digit and gives "1e+03".
std::string exactNumberText(double value) {
    char text[64];
    for (int digits = 1; digits <= 17; ++digits) {
        snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

namespace {

std::string textList(const std::vector<std::string>& texts) {
    std::string list = "[";
    for (std::size_t k = 0; k < texts.size(); ++k) list += (k > 0 ? ", " : "") + jsonText(texts[k]);
    return list + "]";
}

std::string numberList(const std::vector<double>& numbers) {
    std::string list = "[";
    for (std::size_t k = 0; k < numbers.size(); ++k) list += (k > 0 ? ", " : "") + exactNumberText(numbers[k]);
    return list + "]";
}

}  // namespace

std::vector<SettingEntry> settingEntries(const EvaluationSettings& settings) {
    const MeasureSettings& m = settings.measures;
    // A pair list's poses take neither the radius nor homographies, corners or sequences.
    const bool pairs = !settings.pairs.empty();
    // The order of the pushes is the order in every output, and each value must already be valid
    // JSON text, since nothing later quotes or escapes it.
    std::vector<SettingEntry> entries = {
        {"features", textList(settings.sources)},
        {"match_type", std::to_string(m.matchType)},
        {"ratio", exactNumberText(m.ratioThreshold)},
    };
    if (pairs) {
        entries.push_back({"pairs", jsonText(settings.pairs)});
    } else {
        entries.push_back({"radius", exactNumberText(m.radius)});
    }
    entries.push_back({"ransac_iterations", std::to_string(m.ransac.iterations)});
    if (pairs) {
        entries.push_back({"pose_threshold", exactNumberText(m.poseThreshold)});
        // Taken from a default-constructed PoseSettings, not from `settings`, so this entry shows
        // the default confidence.
        entries.push_back({"pose_confidence", exactNumberText(PoseSettings().confidence)});
    } else {
        // Without a threshold list the single RANSAC threshold is written as a list of one, so the
        // entry is an array either way: a threshold of 3 gives [3].
        entries.push_back({"ransac_thresholds", numberList(m.moreThresholds.empty()
                                                               ? std::vector<double>{m.ransac.threshold}
                                                               : m.moreThresholds)});
    }
    entries.push_back({"resize", jsonText(resizeRuleText(m.resize))});
    if (!pairs) {
        entries.push_back({"exclude", textList(settings.exclude)});
        entries.push_back({"exclude_large", settings.excludeLarge ? "true" : "false"});
        entries.push_back({"corners", jsonText(m.corners == CornerConvention::pictureEdges ? "edges" : "centres")});
    }
    entries.push_back({"positions", jsonText(m.integerPositions ? "whole" : "as-given")});
    return entries;
}

std::string settingsJsonObject(const std::vector<SettingEntry>& entries, int indent) {
    const std::string pad(static_cast<std::size_t>(indent), ' ');
    std::string text = "{\n";
    for (std::size_t k = 0; k < entries.size(); ++k)
        text += pad + jsonText(entries[k].first) + ": " + entries[k].second + (k + 1 < entries.size() ? ",\n" : "\n");
    // The clamp keeps an indent below 2 from becoming a huge unsigned count; indent 4 puts the
    // brace at column 2. No newline follows the brace, yet parseSettingsText requires one, so the
    // writer of the file has to add it.
    return text + std::string(static_cast<std::size_t>(indent > 2 ? indent - 2 : 0), ' ') + "}";
}

// Underscores become spaces in the names alone, and values keep their JSON quotes and brackets:
// match_type with value 2 reads "match type 2".
std::string settingsLine(const std::vector<SettingEntry>& entries) {
    std::string line = "settings:";
    for (std::size_t k = 0; k < entries.size(); ++k) {
        std::string name = entries[k].first;
        for (char& c : name)
            if (c == '_') c = ' ';
        line += (k > 0 ? ", " : " ") + name + " " + entries[k].second;
    }
    return line;
}

// Works line by line and accepts only the exact layout, not JSON in general. On false, `entries`
// may hold the lines read before the bad one.
bool parseSettingsText(const std::string& text, std::vector<SettingEntry>& entries) {
    entries.clear();
    if (text.compare(0, 2, "{\n") != 0 || text.size() < 4 || text.compare(text.size() - 2, 2, "}\n") != 0) return false;
    std::size_t at = 2;
    // Index of the closing brace; the newline after it is at end + 1, so an entry line that runs
    // into the brace is refused below.
    const std::size_t end = text.size() - 2;
    while (at < end) {
        const std::size_t newline = text.find('\n', at);
        if (newline == std::string::npos || newline >= end + 1) return false;
        std::string line = text.substr(at, newline - at);
        at = newline + 1;
        const bool last = at == end;
        // Every line but the last must end in a comma, and the last must not. An empty line before
        // the last fails here too, which keeps pop_back off an empty string.
        if (last == (!line.empty() && line.back() == ',')) return false;
        if (!last) line.pop_back();
        // Names are plain words: "  "name": value".
        const std::size_t close = line.find("\": ", 3);
        if (line.compare(0, 3, "  \"") != 0 || close == std::string::npos) return false;
        // For `  "ratio": 0.8` the name starts at 3 and close is 8, giving "ratio" and, from 11
        // on, "0.8".
        entries.emplace_back(line.substr(3, close - 3), line.substr(close + 3));
        if (entries.back().first.empty() || entries.back().second.empty()) return false;
    }
    // An object without entries skips the loop and is refused here.
    return !entries.empty();
}

std::string settingsPathFor(const std::string& csvPath) {
    const std::string suffix = ".csv";
    // The suffix counts only when a file name stands before it: runs/a.csv gives
    // runs/a.settings.json, while runs/.csv gives runs/.csv.settings.json. The size test comes
    // first because the later subtractions rely on it.
    const bool named = csvPath.size() > suffix.size() &&
                       csvPath.compare(csvPath.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                       csvPath[csvPath.size() - suffix.size() - 1] != '/';
    return (named ? csvPath.substr(0, csvPath.size() - suffix.size()) : csvPath) + ".settings.json";
}

}  // namespace features
