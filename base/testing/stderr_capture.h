// Test support: captures what the code under test writes to standard error,
// with Windows line ends folded to "\n" so expectations read the same under
// Wine and natively.
#pragma once

#include <string>
#include <vector>

namespace vellmaris::testing {

class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Stops capturing and returns everything written since construction.
  std::string Take();

 private:
  bool active_ = true;
};

// Occurrences of `needle` in `text`.
int CountOccurrences(const std::string& text, const std::string& needle);

// The lines of `text`, each without its line feed and a carriage return
// before it; the last element is what follows the last line feed (empty
// when the text ends in one).
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace vellmaris::testing
