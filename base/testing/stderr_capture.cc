/*
 * Wraps gtest's stderr capture with flushes on both sides and cleans up the text it returns; the
 * free helpers search and split that text.
 */
#include "base/testing/stderr_capture.h"

#include <cstdio>
#include <iostream>

#include <gtest/gtest.h>

namespace vellmaris::testing {

StderrCapture::StderrCapture() {
  // Flushed first so that output written before the capture began is not caught in it.
  std::cerr.flush();
  ::testing::internal::CaptureStderr();
}

StderrCapture::~StderrCapture() {
  if (active_) {
    Take();
  }
}

std::string StderrCapture::Take() {
  std::cerr.flush();
  std::fflush(stderr);
  // Cleared so that the destructor does not end the capture a second time.
  active_ = false;
  std::string text = ::testing::internal::GetCapturedStderr();
  std::string folded;
  folded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a carriage return directly before a line feed is dropped; a lone one is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    }
    folded.push_back(text[i]);
  }
  return folded;
}

int CountOccurrences(const std::string& text, const std::string& needle) {
  int count = 0;
  for (size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const size_t length =
        end > start && text[end - 1] == '\r' ? end - 1 - start : end - start;
    lines.push_back(text.substr(start, length));
  }
  lines.push_back(text.substr(start));
  return lines;
}

}  // namespace vellmaris::testing
