// The debugger's output window: OutputDebugStringA on Windows; POSIX has no
// such channel and writes nothing.
#pragma once

namespace firebase {

void WriteDebuggerOutput(const char* text);

}  // namespace firebase
