// Creating the viewer's window and document and running the toolkit's loop.
#include <FL/Fl.H>

#include "engine/pixels/pictureReader.h"
#include "viewer/document.h"
#include "viewer/viewer.h"
#include "viewer/window.h"

namespace features {

int startViewer() {
    registerPictureReaders();
    // Both live until the process ends.
    ViewerDocument* document = new ViewerDocument();
    ViewerWindow* window = new ViewerWindow();
    window->setDocument(document);
    document->setWindow(window);
    Fl::visual(FL_DOUBLE | FL_INDEX);
    window->show();
    return Fl::run();
}

}  // namespace features
