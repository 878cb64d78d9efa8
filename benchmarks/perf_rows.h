// The rows of the performance table by what they measure. Each adds its
// rows to `rows` in the table's order; a row measures and prints itself
// when run, and only when `options` selects it.
#pragma once

#include <cstdint>

#include "benchmarks/perf_harness.h"

namespace vellmaris::perf {

// The channel codec against its floor or msgpack-c.
void AddCodecRows(const Options& options, uint64_t* sink, RowRunners* rows);

// initializeApp through the bridge: the full round trip and the product's
// share of it.
void AddBridgeRows(const Options& options, uint64_t* sink, RowRunners* rows);

// Messages built to make the decoder work hard.
void AddHostileRows(const Options& options, uint64_t* sink, RowRunners* rows);

// The app core: logging, the app registry and its index.
void AddAppCoreRows(const Options& options, uint64_t* sink, RowRunners* rows);

// The bundle as a process: start-up and memory.
void AddProcessRows(const Options& options, RowRunners* rows);

}  // namespace vellmaris::perf
