// The feature engine: detection, matching and evaluation.
#pragma once

#include "engine/detection.h"
#include "engine/evaluation.h"
#include "engine/feature.h"
#include "engine/matching.h"
