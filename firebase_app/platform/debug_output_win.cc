/*
 * On Windows, text goes to the attached debugger's output stream.
 */
#include "firebase_app/platform/debug_output.h"

#include "common/win32.h"

namespace firebase {

void WriteDebuggerOutput(const char* text) { OutputDebugStringA(text); }

}  // namespace firebase
