// A console of the process's own, for a GUI program started under a debugger.
#pragma once

// Opens a console and routes the C runtime's standard output and error to it.
void OpenDebugConsole();
