/*
 * Builds the text of one crash report and chooses which frame is the crash site. CrashSite skips
 * frames by rule: with kReported it first passes the leading frames in `host_module`, then frames
 * in no module, and, except with kFault, frames in the runtime's modules. When every frame is
 * skipped it falls back to 0. ReportText writes one "name: value" line per field, then numbered
 * frames, then the breadcrumbs, closed by "end of report".
 */
#include "crash_handler/report.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>

namespace vellmaris::crash {
namespace {

std::string Hex(uint64_t value, int digits) {
  char text[32];
  // Pads to at least `digits` hex digits: Hex(0x1A, 8) gives "0x0000001A", while Hex(0x1A, 1)
  // gives "0x1A".
  std::snprintf(text, sizeof(text), "0x%0*" PRIX64, digits, value);
  return text;
}

std::string FrameText(const Frame& frame) {
  return (frame.module.empty() ? "?" : frame.module) + "+" +
         Hex(frame.offset, 1);
}

// Module names compare as Windows compares them.
bool SameModule(const std::string& a, const std::string& b) {
  // A size mismatch is rejected before the per-character case-folded compare, so std::equal never
  // reads past `b`.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The system's and the C runtime's modules, through which a crash the
// program reports or raises passes before it reaches the hooks.
bool IsRuntimeModule(const std::string& module) {
  static const char* const kRuntime[] = {
      "ntdll.dll",    "kernelbase.dll",   "kernel32.dll", "msvcrt.dll",
      "ucrtbase.dll", "vcruntime140.dll", "msvcp140.dll", "vcruntime140_1.dll"};
  return std::any_of(
      std::begin(kRuntime), std::end(kRuntime),
      [&](const char* name) { return SameModule(module, name); });
}

}  // namespace

size_t CrashSite(const std::vector<Frame>& frames, SiteRule rule,
                 const std::string& host_module) {
  size_t at = 0;
  if (rule == SiteRule::kReported) {
    // Example with kReported and host "app.exe": frames [app.exe, app.exe, ucrtbase.dll, app.exe]
    // stop here at 2; the next loop then passes ucrtbase.dll and the site is 3.
    while (at < frames.size() && SameModule(frames[at].module, host_module)) {
      ++at;
    }
  }
  while (at < frames.size() &&
         (frames[at].module.empty() ||
          (rule != SiteRule::kFault && IsRuntimeModule(frames[at].module)))) {
    ++at;
  }
  // 0 rather than frames.size(), so the index is always valid when there are frames.
  return at < frames.size() ? at : 0;
}

std::string ReportText(const Report& report) {
  std::string text = "vellmaris crash report\n";
  const auto field = [&text](const char* name, const std::string& value) {
    text += name;
    text += ": ";
    text += value;
    text += '\n';
  };
  field("time", report.time);
  field("version", report.version);
  field("kind", report.kind);
  field("code", Hex(report.code, 8));
  field("exit code", Hex(report.exit_code, 8));
  field("signal", report.signal);
  field("thread", std::to_string(report.thread_id) +
                      (report.main_thread ? " (main)" : ""));
  if (report.frames.empty()) {
    field("module", "unknown");
    field("offset", "unknown");
    field("site", "none");
  } else {
    // The frames are non-empty here, so size() - 1 cannot wrap; the clamp keeps an out-of-range
    // `site` on the last frame.
    const Frame& site =
        report.frames[std::min(report.site, report.frames.size() - 1)];
    field("module", site.module.empty() ? "unknown" : site.module);
    field("offset", Hex(site.offset, 1));
    field("site", "#" + std::to_string(report.site));
  }
  field("dump", report.dump);
  text += "frames:";
  if (report.frames.empty()) {
    text += " none (" + report.no_frames + ")";
  }
  text += '\n';
  for (size_t i = 0; i < report.frames.size(); ++i) {
    text += "#" + std::to_string(i) + " " + FrameText(report.frames[i]) + "\n";
  }
  text += "breadcrumbs: " + std::to_string(report.breadcrumbs.size()) + "\n";
  for (const std::string& line : report.breadcrumbs) {
    // One report line per log line, whatever the message held.
    for (const char c : line) {
      // Escaping CR and LF keeps each breadcrumb on one line, so the count printed above matches
      // the lines that follow.
      text += c == '\n'   ? std::string("\\n")
              : c == '\r' ? std::string("\\r")
                          : std::string(1, c);
    }
    text += '\n';
  }
  text += "end of report\n";
  return text;
}

}  // namespace vellmaris::crash
