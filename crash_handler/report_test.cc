/*
 * Checks two report functions by their expected output. CrashSite picks the frame a crash is
 * blamed on under each SiteRule, and ReportText renders a Report as text with one line per field,
 * frame and breadcrumb.
 */
#include "crash_handler/report.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vellmaris::crash {
namespace {

// Each case lists frames from #0 up and the index expected. kFault skips only a leading frame with
// an empty module. kRaised skips the leading system frame. kReported skips past the host and
// runtime frames, matching module names without regard to case. When nothing follows the runtime,
// or there are no frames, the index is 0.
TEST(ReportTest, CrashSiteSkipsWhatOnlyCarriedTheCrash) {
  const Frame host{"vellmaris.exe", 0x10};
  const Frame engine{"flutter_windows.dll", 0x20};
  const Frame runtime{"msvcrt.dll", 0x30};
  const Frame system{"KernelBase.dll", 0x40};
  const Frame nowhere{"", 0};
  const struct {
    const char* what;
    std::vector<Frame> frames;
    SiteRule rule;
    size_t site;
  } cases[] = {
      {"fault in the engine", {engine, host}, SiteRule::kFault, 0},
      {"fault in the runtime", {runtime, engine}, SiteRule::kFault, 0},
      {"call through null", {nowhere, engine, host}, SiteRule::kFault, 1},
      {"throw", {system, engine, engine, host}, SiteRule::kRaised, 1},
      {"abort in the engine",
       {host, host, runtime, runtime, engine, host},
       SiteRule::kReported,
       4},
      {"abort in the host's own code",
       {host, host, runtime, runtime, host},
       SiteRule::kReported,
       4},
      {"module names in any case",
       {Frame{"VELLMARIS.EXE", 1}, Frame{"MSVCRT.DLL", 2}, engine},
       SiteRule::kReported,
       2},
      {"nothing past the runtime", {host, runtime}, SiteRule::kReported, 0},
      {"no frames", {}, SiteRule::kFault, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CrashSite(c.frames, c.rule, "vellmaris.exe"), c.site) << c.what;
  }
}

TEST(ReportTest, OneLinePerFieldFrameAndBreadcrumb) {
  Report report;
  report.time = "2026-12-17T03:20:06.123Z";
  report.version = "1.0.0+1";
  report.kind = "abort";
  report.code = 0x40000015;
  report.exit_code = 3;
  report.signal = "abort";
  report.thread_id = 36;
  report.main_thread = true;
  // The third frame has an empty module and offset 0, which renders as "?+0x0".
  report.frames = {{"vellmaris.exe", 0x1A2B}, {"msvcrt.dll", 0x10}, {"", 0}};
  // Site 1 makes the module and offset lines come from frames[1] (msvcrt.dll, 0x10), not from
  // frame #0.
  report.site = 1;
  report.dump = "crash-20261217-032006-123-1234.dmp";
  report.breadcrumbs = {"INFO: one", "ERROR: two\nlines\r"};
  // Codes print as eight hex digits, so exit code 3 becomes 0x00000003. Newline and
  // carriage-return characters inside a breadcrumb are written as the two-character escapes, so
  // each breadcrumb stays on one line.
  EXPECT_EQ(ReportText(report),
            "vellmaris crash report\n"
            "time: 2026-12-17T03:20:06.123Z\n"
            "version: 1.0.0+1\n"
            "kind: abort\n"
            "code: 0x40000015\n"
            "exit code: 0x00000003\n"
            "signal: abort\n"
            "thread: 36 (main)\n"
            "module: msvcrt.dll\n"
            "offset: 0x10\n"
            "site: #1\n"
            "dump: crash-20261217-032006-123-1234.dmp\n"
            "frames:\n"
            "#0 vellmaris.exe+0x1A2B\n"
            "#1 msvcrt.dll+0x10\n"
            "#2 ?+0x0\n"
            "breadcrumbs: 2\n"
            "INFO: one\n"
            "ERROR: two\\nlines\\r\n"
            "end of report\n");

  // Site stays 1 while the frames are cleared, so the expected "site: none" shows that an index
  // with no frame is not printed.
  report.frames.clear();
  report.no_frames = "the thread ended without a signal";
  report.breadcrumbs.clear();
  const std::string text = ReportText(report);
  EXPECT_NE(text.find("module: unknown\noffset: unknown\nsite: none\n"),
            std::string::npos)
      << text;
  // With no frames, the no_frames reason appears in parentheses on the frames line. An empty
  // breadcrumb list still prints its count of 0.
  EXPECT_NE(text.find("frames: none (the thread ended without a signal)\n"
                      "breadcrumbs: 0\nend of report\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace vellmaris::crash
