// --json's strings: whatever a name holds (a Windows interface path full of backslashes, a
// device's own serial), each object stays one valid line.
#include "app/cli/json_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellmark {
namespace {

TEST(JsonLines, StringsAreEscapedAndStayValidUtf8) {
  struct Row {
    const char* name;
    std::string text;
    std::string json;
  };
  const std::vector<Row> rows = {
      {"plain", "1-2.3", R"("1-2.3")"},
      {"a Windows path", R"(\\?\hid#vid_10c4)", R"("\\\\?\\hid#vid_10c4")"},
      {"a quote", "PX\"7", R"("PX\"7")"},
      {"control characters", "a\nb\x1f\x7f", R"("a\u000ab\u001f\u007f")"},
      {"UTF-8 kept", "Gr\xc3\xbc\xc3\x9f \xe6\x97\xa5", "\"Gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\""},
      {"a stray byte", "P\xffX", R"("P\ufffdX")"},
      {"a cut sequence at the end", "PX\xe6\x97", R"("PX\ufffd\ufffd")"},
      {"an overlong form", "\xc0\xaf", R"("\ufffd\ufffd")"},
      {"a surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(JsonString(row.text), row.json) << row.name;
  }
}

TEST(JsonLines, ProgressNamesItsImageAndAResultSaysWhatWasNotRecorded) {
  // Image 0 must print as 0; it is the absent image, below, that prints as null.
  EXPECT_EQ(ProgressJson("1-2", 37, 0),
            R"({"schema":1,"type":"progress","name":"1-2","percent":37,"image":0})");
  EXPECT_EQ(ProgressJson("1-2", 100, std::nullopt),
            R"({"schema":1,"type":"progress","name":"1-2","percent":100,"image":null})");
  // Without a fifth argument the object has no "recorded" key at all, whereas a missing reason is
  // still written, as null.
  EXPECT_EQ(ResultJson("1-2", "updated", 0, nullptr),
            R"({"schema":1,"type":"result","name":"1-2","result":"updated","exitCode":0,)"
            R"("reason":null})");
  EXPECT_EQ(ResultJson("1-2", "failed", 1, "chip1-checksum-mismatch", false),
            R"({"schema":1,"type":"result","name":"1-2","result":"failed","exitCode":1,)"
            R"("reason":"chip1-checksum-mismatch","recorded":false})");
}

}  // namespace
}  // namespace quellmark
