// Placeholder until the image library is built.
#pragma once
class CFloat32Image;
class CUint8Image;
