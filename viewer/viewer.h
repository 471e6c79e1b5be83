// Starts the interactive viewer and returns the result of its event loop.
#pragma once

namespace features {

int startViewer();

}  // namespace features
