// The width and height a picture file declares, read from its header alone.
#pragma once

// Knows the PNM family, PNG, JPEG, BMP and GIF. False for anything else or a header cut short.
bool readPictureSize(const char* path, long long& width, long long& height);
