// readable_transcript [<transcript file>]
//
// Turns a saved transcript (the file, or standard input) into its readable
// form on standard output: every line as it was, and after each "arg" and
// "reply" line the readable line the --readable-transcript option adds.
// Readable lines already in the input are replaced, so the output is the
// same whether the transcript was saved with the option or without it.
//
// Exit code 0; 2 for a usage error; 1 for a file that cannot be read.
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "engine_standin/internal/platform.h"
#include "engine_standin/readable_transcript.h"

int main(int argc, char** argv) {
  if (argc > 2) {
    std::cerr << "usage: readable_transcript [<transcript file>]" << std::endl;
    return 2;
  }
  std::optional<std::string> text;
  if (argc == 2) {
    text = flutter_standin::ReadWholeFile(argv[1]);
    if (!text) {
      std::cerr << "readable_transcript: cannot read " << argv[1] << std::endl;
      return 1;
    }
  } else {
    std::ostringstream input;
    input << std::cin.rdbuf();
    text = input.str();
  }
  std::istringstream lines(*text);
  std::string output;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (flutter_standin::IsReadableLine(line)) {
      continue;
    }
    output += line + "\n";
    if (auto readable = flutter_standin::ReadableLineFor(line)) {
      output += *readable + "\n";
    }
  }
  std::fwrite(output.data(), 1, output.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
