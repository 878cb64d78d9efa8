/*
 * Hands the text to OutputDebugStringA unchanged, with no conversion or formatting.
 */
#include "base/debug_output.h"

#include "base/win32.h"

namespace firebase {

void WriteDebuggerOutput(const char* text) { OutputDebugStringA(text); }

}  // namespace firebase
