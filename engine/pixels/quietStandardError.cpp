// Silencing the toolkit and standard error while a picture is decoded.
#include "engine/pixels/internal/quietStandardError.h"

#include <FL/Fl.H>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace features {

namespace {

void ignoreMessage(const char*, ...) {}

}  // namespace

// Handlers and descriptor 2 belong to the whole process, so lifetimes must nest, not interleave
// across threads.
QuietStandardError::QuietStandardError() : warning_(Fl::warning), error_(Fl::error) {
    Fl::warning = ignoreMessage;
    Fl::error = ignoreMessage;
    fflush(stderr);
    saved_ = dup(2);
    const int devNull = open("/dev/null", O_WRONLY);
    // Redirects only with a saved copy, since the destructor could not otherwise restore
    // descriptor 2.
    if (saved_ >= 0 && devNull >= 0) dup2(devNull, 2);
    if (devNull >= 0) close(devNull);
}

QuietStandardError::~QuietStandardError() {
    // Flushed before the restore, so text still buffered goes to /dev/null.
    fflush(stderr);
    if (saved_ >= 0) {
        dup2(saved_, 2);
        close(saved_);
    }
    Fl::warning = warning_;
    Fl::error = error_;
}

}  // namespace features
