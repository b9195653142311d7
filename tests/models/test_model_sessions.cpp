// Model files opened in a session: one that crashes the model reader fails its line with the
// reader's message, leaves the current document as it was, and the session goes on to draw the
// next good one.
#include <gtest/gtest.h>

#include "render/ViewerTestSupport.h"

namespace {

const std::string kModels = std::string(KEL_SHARED_DATA_DIR) + "/models/";

TEST(ModelSession, ACrasherFailsItsLineAndTheNextGoodModelIsDrawn) {
  KelViewerTestDir dir;
  const std::string crasher = kModels + "crashers/segv-01.ply";
  const std::string good = kModels + "STL/Spider_binary.stl";
  const std::string draw = "view window1 front\nsnapshot window1 ";

  const KelProcessRun reference = dir.Session(draw + dir.Path("reference.png") + "\n", {"--document", good});
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  const KelProcessRun sample = dir.Session(draw + dir.Path("sample.png") + "\n");
  ASSERT_EQ(sample.exitCode, 0) << sample.err;
  ASSERT_NE(KelReadBytes(dir.Path("reference.png")), KelReadBytes(dir.Path("sample.png")));

  // The crasher first, then the good model: the session goes on and draws the good one.
  const KelProcessRun run = dir.Session("document " + crasher + "\ndocument " + good + "\n" + draw +
                                        dir.Path("after.png") + "\n");
  EXPECT_EQ(run.exitCode, 1) << "a failed line makes the session's status 1";
  std::vector<std::string> lines;
  for (const std::string& line : KelLines(run.err))
    if (line.find("no environment image") == std::string::npos) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  EXPECT_EQ(lines[0], "kelmat session: " + dir.Path("session.txt") + ":1: document " + crasher +
                          ": the model reader crashed (signal 11) on " + crasher);
  EXPECT_EQ(KelReadBytes(dir.Path("after.png")), KelReadBytes(dir.Path("reference.png")));

  // A good model, then the crasher: the good one stays the document and is what is drawn.
  const KelProcessRun stays = dir.Session("document " + good + "\ndocument " + crasher + "\n" + draw +
                                          dir.Path("stays.png") + "\n");
  EXPECT_EQ(stays.exitCode, 1);
  EXPECT_NE(stays.err.find(":2: document " + crasher + ": the model reader crashed (signal 11)"), std::string::npos)
      << stays.err;
  EXPECT_EQ(KelReadBytes(dir.Path("stays.png")), KelReadBytes(dir.Path("reference.png")));
}

}  // namespace
