// Model files opened in a session: one that crashes the model reader fails its line with the
// reader's message, leaves the current document as it was, and the session goes on to draw the
// next good one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

// A document line reads its model once: the check that it can be read and the viewers' draw
// share that read. A reader that notes each start in a file stands in front of the real one.
TEST(ModelSession, EachDocumentLineReadsItsModelOnce) {
  KelViewerTestDir dir;
  const std::string reads = dir.Path("reads.txt");
  const std::string reader = dir.Path("counting-reader");
  std::ofstream(reader) << "#!/bin/sh\necho \"$1\" >> " << KelShellQuote(reads) << "\nexec "
                        << KelShellQuote(std::string(KEL_BIN_DIR) + "/kelmat-model-reader") << " \"$@\"\n";
  std::filesystem::permissions(reader, std::filesystem::perms::owner_all);
  const std::string box = kModels + "OBJ/box.obj";
  const std::string spider = kModels + "STL/Spider_binary.stl";
  std::ofstream(dir.Path("session.txt")) << "document " << box << "\nview window1 front\nview window2 iso\n"
                                         << "document " << spider << "\nsnapshot window1 " << dir.Path("spider.png") << "\n";
  const KelProcessRun run = KelRunKelmat({"session", dir.Path("session.txt")},
                                         "cd " + KelShellQuote(dir.Path("")) + " && KEL_SETTINGS_DIR=" +
                                             KelShellQuote(dir.Path("")) + " KEL_MODEL_READER=" + KelShellQuote(reader));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(KelLines(KelReadBytes(reads)), (std::vector<std::string>{"box.obj", "Spider_binary.stl"}));

  // What the viewers drew is the model read on the line, as --document draws it.
  const KelProcessRun reference = dir.Session("view window1 front\nsnapshot window1 " + dir.Path("reference.png") + "\n",
                                              {"--document", spider});
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  EXPECT_EQ(KelReadBytes(dir.Path("spider.png")), KelReadBytes(dir.Path("reference.png")));
}

}  // namespace
