// The settings a dataset evaluation was made with, written beside every output so that its numbers
// can be read against others': as JSON entries (the JSON file's "settings" object and the
// NAME.settings.json file beside a CSV) and as the table's closing line.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/evaluate/datasetMeasures.h"

namespace features {

// The HPatches sequences with large pictures that published tables leave out.
const std::vector<std::string>& largeHpatchesSequences();

struct EvaluationSettings {
    std::vector<std::string> sources;  // as the outputs name them
    MeasureSettings measures;
    std::vector<std::string> exclude;  // sequence names, as given
    bool excludeLarge = false;
    std::string pairs;  // a pair list's evaluation: the list as given
};

// One setting: its JSON name and its value as JSON text.
using SettingEntry = std::pair<std::string, std::string>;

// Every setting in a fixed order. Shards, threads and file names are not settings: they never
// change a number.
std::vector<SettingEntry> settingEntries(const EvaluationSettings& settings);

// The entries as a JSON object, one entry a line, each indented by `indent` spaces and the closing
// brace by indent - 2; the settings file is this with indent 2 and a newline.
std::string settingsJsonObject(const std::vector<SettingEntry>& entries, int indent);
// "settings: features harris, match type 2, ..." for the table.
std::string settingsLine(const std::vector<SettingEntry>& entries);

// A settings file's text read back into its entries; false when it is not as settingsJsonObject
// writes it.
bool parseSettingsText(const std::string& text, std::vector<SettingEntry>& entries);

// The settings file written beside a CSV file: NAME.csv gives NAME.settings.json, any other name
// gets ".settings.json" appended.
std::string settingsPathFor(const std::string& csvPath);

// The shortest decimal text that reads back as exactly `value`.
std::string exactNumberText(double value);

}  // namespace features
