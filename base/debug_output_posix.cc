/*
 * Ignores the text it is given, so calls here have no effect.
 */
#include "base/debug_output.h"

namespace firebase {

void WriteDebuggerOutput(const char* text) {}

}  // namespace firebase
