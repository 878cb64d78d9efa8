// The process's command line as the application's entrypoint arguments.
#pragma once

#include <string>
#include <vector>

// UTF-8 of a UTF-16 text; empty for a null text and for a text that does not
// convert (an unpaired surrogate, for instance).
std::string WideToUtf8(const wchar_t* text);

// Every argument after the program name, in UTF-8; empty when the command
// line cannot be split.
std::vector<std::string> CollectCommandLineArguments();
