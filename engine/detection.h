// Finds features in a float RGB image (red first, top row first, values 0 to 1).
#pragma once

#include "engine/feature.h"
#include "imagelib/image.h"

// Type 1: dummy detector; 2: Harris detector. Appends, then numbers every feature of the list
// from 1. Any other type returns false and leaves the list as it was.
bool computeFeatures(const CFloat32Image& image, FeatureList& features, int featureType);
void detectDummyFeatures(const CFloat32Image& image, FeatureList& features);
// Also writes "harris.tga" and "harrisMax.tga" into the current folder.
void detectHarrisFeatures(const CFloat32Image& image, FeatureList& features);
void computeHarrisStrength(const CFloat32Image& grayImage, const CFloat32Image& blurredImage,
                           CFloat32Image& strengthImage, CFloat32Image& orientationImage);
void findLocalMaxima(const CFloat32Image& strengthImage, CUint8Image& maximaImage);
