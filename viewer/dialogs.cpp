// The viewer's alerts and file-name prompts.
#include "viewer/dialogs.h"

#include <FL/Fl_File_Chooser.H>
#include <FL/fl_ask.H>

namespace features {

namespace {

// The texts are passed as data, never as a format.
void showAlert(const char* text) { fl_alert("%s", text); }
void showMessage(const char* text) { fl_message("%s", text); }

}  // namespace

FileChooserFunction viewerFileChooser = fl_file_chooser;
MessageFunction viewerAlert = showAlert;
MessageFunction viewerMessage = showMessage;

}  // namespace features
