/*
 * Off Windows nothing can be measured, so every figure is 0.
 */
#include "benchmarks/startup.h"

namespace vellmaris_bench {

bool StartupMeasurable() { return false; }

double LaunchToFirstFrame(StartupTarget) { return 0; }

uint64_t PrivateBytesAtFirstFrame(StartupTarget) { return 0; }

}  // namespace vellmaris_bench
