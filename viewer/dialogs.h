// The viewer's only contact with a human besides the mouse: file choosers and message boxes.
// Each goes through a replaceable function so that tests can drive every menu command.
#pragma once

namespace features {

// Same signature as fl_file_chooser: returns the chosen path, or null when cancelled.
using FileChooserFunction = char* (*)(const char* title, const char* pattern, const char* presetName, int relative);
// Shows one line of text in a modal box.
using MessageFunction = void (*)(const char* text);

extern FileChooserFunction viewerFileChooser;  // defaults to fl_file_chooser
extern MessageFunction viewerAlert;            // defaults to fl_alert
extern MessageFunction viewerMessage;          // defaults to fl_message

}  // namespace features
