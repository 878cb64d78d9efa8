/*
 * Turns scenario text into a list of Directives. ParseScenario splits the text into lines, skips
 * blank and '#' lines, and hands each remaining line to ParseDirective. ParseDirective picks the
 * send, sleep, crash or close form by the first token and the token count. A send written in the
 * value notation is encoded to message bytes here, so each Directive carries bytes whichever form
 * the line used. A line that fits no form is reported on the error stream with its number and left
 * out, and parsing goes on.
 */
#include "engine_standin/scenario.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

#include "base/hex.h"
#include "encoding/text/message_text.h"
#include "encoding/text/value_text.h"
#include "engine_standin/internal/platform.h"

namespace flutter_standin {
namespace {

// Splits on runs of spaces and tabs and drops empty tokens. Each token is a view into `line`,
// which lets ParseDirective turn a token back into a column by pointer difference.
std::vector<std::string_view> Tokens(std::string_view line) {
  std::vector<std::string_view> tokens;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
      ++at;
    }
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') {
      ++end;
    }
    if (end > at) {
      tokens.push_back(line.substr(at, end - at));
    }
    at = end;
  }
  return tokens;
}

// Marks a message written in the value notation; hex has no such token.
constexpr std::string_view kNotationMark = "=";

// The most stack one overflowing frame may take: more than any thread's
// whole stack would overflow on the first call.
constexpr uint32_t kMaxOverflowFrameBytes = 1u << 20;

// "crash [thread] <kind> [<frame bytes>]", the frame size for stack-overflow
// only.
std::optional<CrashDirective> ParseCrash(
    const std::vector<std::string_view>& tokens) {
  static constexpr std::pair<std::string_view, CrashKind> kCrashKinds[] = {
      {"access-violation", CrashKind::kAccessViolation},
      {"illegal-instruction", CrashKind::kIllegalInstruction},
      {"divide-by-zero", CrashKind::kDivideByZero},
      {"stack-overflow", CrashKind::kStackOverflow},
      {"abort", CrashKind::kAbort},
      {"terminate", CrashKind::kTerminate},
      {"invalid-parameter", CrashKind::kInvalidParameter},
      {"pure-virtual", CrashKind::kPureVirtual},
      {"heap-locked", CrashKind::kHeapLocked},
  };
  CrashDirective crash;
  // Token 0 is "crash"; an optional "thread" may come before the kind.
  size_t at = 1;
  if (tokens.size() > at && tokens[at] == "thread") {
    crash.on_new_thread = true;
    ++at;
  }
  if (tokens.size() <= at) {
    return std::nullopt;
  }
  const auto known = std::find_if(
      std::begin(kCrashKinds), std::end(kCrashKinds),
      [&](const auto& entry) { return entry.first == tokens[at]; });
  if (known == std::end(kCrashKinds)) {
    return std::nullopt;
  }
  crash.kind = known->second;
  ++at;
  // Only stack-overflow takes one more token, and only when exactly one is left; otherwise
  // frame_bytes keeps its default and the final count check rejects any extra word.
  if (crash.kind == CrashKind::kStackOverflow && tokens.size() == at + 1) {
    const std::string_view digits = tokens[at];
    const auto [end, error] = std::from_chars(
        digits.data(), digits.data() + digits.size(), crash.frame_bytes);
    // The number must fill the whole token and lie from 1 to 1048576, so "stack-overflow 0" and
    // "stack-overflow 4k" are both rejected.
    if (error != std::errc() || end != digits.data() + digits.size() ||
        crash.frame_bytes == 0 || crash.frame_bytes > kMaxOverflowFrameBytes) {
      return std::nullopt;
    }
    ++at;
  }
  if (at != tokens.size()) {
    return std::nullopt;
  }
  return crash;
}

// `problem` receives what is wrong with a message in the notation.
std::optional<Directive> ParseDirective(std::string_view line,
                                        std::string* problem) {
  const std::vector<std::string_view> tokens = Tokens(line);
  Directive directive;
  // Checked before the plain form, so "send c =" reports a missing value rather than failing as
  // hex, and "send c = 12" is notation even though 12 reads as hex.
  if (tokens.size() >= 3 && tokens[0] == "send" && tokens[2] == kNotationMark) {
    // The value runs from just after the '=' to the end of the line, spaces included. In "send c
    // =" the '=' is at offset 7, so start is 8, and an error at position 0 of the empty rest is
    // reported as column 9.
    const size_t start =
        static_cast<size_t>(tokens[2].data() - line.data()) + 1;
    flutter::TextError error;
    const auto value = flutter::ValueFromText(line.substr(start), &error);
    if (!value) {
      *problem = "column " + std::to_string(start + error.position + 1) + ": " +
                 error.message;
      return std::nullopt;
    }
    directive.kind = Directive::Kind::kSend;
    directive.channel = std::string(tokens[1]);
    directive.message = flutter::EncodeMessage(*value);
    return directive;
  }
  if (tokens.size() == 3 && tokens[0] == "send") {
    directive.kind = Directive::Kind::kSend;
    directive.channel = std::string(tokens[1]);
    // "-" and a literal pair of quotes are tested before hex, giving a null and an empty message.
    // A token FromHex rejects makes the line malformed with `problem` left empty.
    if (tokens[2] == "-") {
      directive.message = std::nullopt;
    } else if (tokens[2] == "\"\"") {
      directive.message = std::vector<uint8_t>();
    } else if (auto bytes = vellmaris::FromHex(tokens[2])) {
      directive.message = std::move(*bytes);
    } else {
      return std::nullopt;
    }
    return directive;
  }
  if (tokens.size() == 2 && tokens[0] == "sleep") {
    const std::string_view digits = tokens[1];
    uint32_t milliseconds = 0;
    // from_chars into an unsigned type rejects a sign, stops at '.', and fails past 4294967295, so
    // "-5", "1.5" and 99999999999 are all malformed.
    const auto [end, error] = std::from_chars(
        digits.data(), digits.data() + digits.size(), milliseconds);
    if (error != std::errc() || end != digits.data() + digits.size()) {
      return std::nullopt;
    }
    directive.kind = Directive::Kind::kSleep;
    directive.sleep_ms = milliseconds;
    return directive;
  }
  if (tokens.size() >= 2 && tokens[0] == "crash") {
    if (std::optional<CrashDirective> crash = ParseCrash(tokens)) {
      directive.kind = Directive::Kind::kCrash;
      directive.crash = *crash;
      return directive;
    }
    return std::nullopt;
  }
  if (tokens.size() == 1 && tokens[0] == "close") {
    directive.kind = Directive::Kind::kClose;
    return directive;
  }
  return std::nullopt;
}

}  // namespace

Scenario ParseScenario(std::string_view text, std::ostream& errors) {
  Scenario scenario;
  // Counts every physical line, blank and comment lines included, so stored and reported numbers
  // match the file.
  int line_number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Text ending in '\n' leaves an empty rest and ends the loop, so no extra empty line is
    // counted.
    text = end == std::string_view::npos ? std::string_view()
                                         : text.substr(end + 1);
    ++line_number;
    // Drops the '\r' of a CRLF line end so it cannot become part of the last token.
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') {
      continue;
    }
    // ParseDirective fills `problem` only for a bad notation value; an empty problem means the
    // line fit no form, and the line is echoed whole.
    std::string problem;
    if (std::optional<Directive> directive = ParseDirective(line, &problem)) {
      directive->line = line_number;
      scenario.push_back(std::move(*directive));
    } else if (!problem.empty()) {
      errors << "scenario line " << line_number << ": " << problem
             << "; directive skipped" << std::endl;
    } else {
      errors << "scenario line " << line_number
             << ": malformed directive skipped: " << line << std::endl;
    }
  }
  return scenario;
}

std::optional<std::string> ReadScenarioFile(const std::string& path) {
  return ReadWholeFile(path);
}

}  // namespace flutter_standin
