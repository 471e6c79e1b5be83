// Both sides of every comparison run on one thread, as the program does.
#ifdef FEATURES_BENCH_OPENCV
#include <opencv2/core.hpp>

namespace {
const bool singleThreaded = [] {
    cv::setNumThreads(1);
    return true;
}();
}  // namespace
#endif
