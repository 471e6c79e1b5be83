// Both sides of every comparison run on one thread, as the program does, and with the memory
// policy of the program's commands: freed memory stays in the process for reuse.
#include <cstdlib>

#include "support/processMemory.h"

#ifdef FEATURES_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

using namespace features;

namespace {
const bool setUp = [] {
    keepFreedMemoryForReuse();
    // The program's own threads too: the benchmarks that compare thread counts set them.
    setenv("FEATURES_THREADS", "1", 1);
#ifdef FEATURES_BENCH_OPENCV
    cv::setNumThreads(1);
#endif
    return true;
}();
}  // namespace
