// Starts the interactive viewer and returns the result of its event loop.
#pragma once

int startViewer();
