// Placeholder until the viewer is built.
#include "viewer/viewer.h"

int startViewer() { return -1; }
