/*
 * Checks how transcript lines are made readable. Argument and reply lines with a well-formed hex
 * payload, upper or lower case, get an indented readable line. Other line kinds, bad hex, a
 * missing or extra field, and lines that are already readable get none. WithoutPayload removes
 * only the payload field.
 */
#include "engine_standin/readable_transcript.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace flutter_standin {
namespace {

TEST(ReadableTranscriptTest, ReadableLinesFollowArgumentsAndReplies) {
  const struct {
    const char* line;
    const char* readable;  // null: the line gets none
  } cases[] = {
      {"arg 0 2D2D61", "  \"--a\""},
      {"arg 1 -", "  \"\""},
      {"arg 2 C3", "  \"\\xC3\""},
      {"reply a.b 0C0100", "  [null]"},
      {"reply a.b 0C01820C00", "  [#130 []]"},
      {"reply a.b -", "  hex - (empty message)"},
      {"reply a.b 0C01",
       "  hex 0C01 (truncated: a list at byte 2 needs 1 "
       "byte, 0 left)"},
      {"reply a.b 0c0100", "  [null]"},
      {"reply a.b 0G", nullptr},
      {"reply a.b", nullptr},
      {"reply a.b 00 extra", nullptr},
      {"noreply a.b", nullptr},
      {"registrar FirebaseCorePluginCApi", nullptr},
      {"window 0 0 10 10", nullptr},
      {"ERROR: arg 0 41", nullptr},
      {"  [null]", nullptr},
  };
  for (const auto& c : cases) {
    const auto readable = ReadableLineFor(c.line);
    if (c.readable == nullptr) {
      EXPECT_FALSE(readable.has_value()) << c.line;
    } else {
      EXPECT_EQ(readable.value_or("(none)"), c.readable) << c.line;
      EXPECT_TRUE(IsReadableLine(*readable));
    }
    // A line that IsReadableLine already accepts must never be given a readable line of its own,
    // as the "  [null]" case shows.
    EXPECT_FALSE(IsReadableLine(c.line) && c.readable != nullptr);
  }
  // WithoutPayload drops the trailing payload of arg and reply lines and leaves any other line,
  // such as view, whole.
  EXPECT_EQ(WithoutPayload("reply a.b 0C0100"), "reply a.b");
  EXPECT_EQ(WithoutPayload("arg 0 -"), "arg 0");
  EXPECT_EQ(WithoutPayload("view 800 600"), "view 800 600");
}

}  // namespace
}  // namespace flutter_standin
