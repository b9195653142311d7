// The session runner in this process: how lines are read, what a refused or malformed line
// reports, the forms of expect, and the answers of choosers and message boxes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "KelSession.h"
#include "material_options/FrameTestSupport.h"

namespace {

// What one script leaves behind: the status returned by Run, the report of boxes, choosers and
// dumps, and the error text.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

class SessionRunner : public MaterialFixture {
 protected:
  // Every call builds a new session, so no open page or waiting answer passes from one script to
  // the next. The settings belong to the fixture and do carry over between calls within a test.
  static Result Run(const std::string& script) {
    std::istringstream input(script);
    std::ostringstream out, err;
    Result result;
    {
      // The inner block destroys the session before the streams are read, so anything it writes
      // while closing is part of the result. The name "script" is what the messages put before the
      // line number.
      KelSession session(out, err);
      result.status = session.Run(input, "script");
    }
    result.out = out.str();
    result.err = err.str();
    return result;
  }
};

TEST_F(SessionRunner, CommentsBlankLinesAndQuit) {
  // The carriage return after Material must not become part of the page name. The last line would
  // be malformed if it were read, so a clean status shows that quit ends the reading.
  Result result = Run("# a comment\n\n   \n  # indented comment\nopen Material\r\nquit\nthis is no action\n");
  EXPECT_EQ(result.status, KelSessionDone) << result.err;
  EXPECT_EQ(result.err, "");
}

TEST_F(SessionRunner, MalformedLinesNameTheirLine) {
  struct Case {
    const char* script;
    const char* error;
  };
  const Case cases[] = {
      {"bogus\n", "script:1: bogus: \"bogus\" is not an action\n"},
      {"open\n", "script:1: open: open takes one page: Material or Shading\n"},
      {"open Material\ntoggle\n", "script:2: toggle: toggle takes one widget name\n"},
      {"open Material\ndrag a b\n", "script:2: drag a b: drag takes a slider name and a number\n"},
      {"open Material\ntype envImageEditor \"open\n", "script:2: type envImageEditor \"open: type takes an editor name and a text\n"},
      {"answer maybe\n", "script:1: answer maybe: \"maybe\" is not an answer\n"},
      {"close\n", "script:1: close: close takes a dialog name\n"},
      {"dump now\n", "script:1: dump now: dump takes no argument\n"},
  };
  for (const Case& c : cases) {
    Result result = Run(c.script);
    // Malformed is kept apart from Refused: here the line itself cannot be understood, whatever is
    // open at the time.
    EXPECT_EQ(result.status, KelSessionMalformed) << c.script;
    EXPECT_EQ(result.err, std::string("kelmat session: ") + c.error);
  }
}

TEST_F(SessionRunner, RefusedActionsStopTheSessionAtTheirLine) {
  // Set before any session starts, so the page already finds the lock when it opens. Only the
  // catalogPathButton row depends on it.
  AdminText("CatalogDefault", "/admin/lib.KelMaterial", true);
  struct Case {
    const char* script;
    const char* error;
  };
  const Case cases[] = {
      {"ok\n", "script:1: ok: the settings dialog is not open\n"},
      {"open Rendering\n", "script:1: open Rendering: no page editor Rendering is offered by the loaded module\n"},
      {"open Material\ntoggle nothing\n", "script:2: toggle nothing: no open widget is named \"nothing\"\n"},
      {"open Material\nclick optionsFrame\n",
       "script:2: click optionsFrame: 4 open widgets are named \"optionsFrame\"; write PARENT/NAME\n"},
      {"open Material\nclick materialLinkMode\n",
       "script:2: click materialLinkMode: widget 'materialLinkMode' is a KelDlgCheckButton, not a push button\n"},
      {"open Material\nclick catalogPathButton\n",
       "script:2: click catalogPathButton: widget 'catalogPathButton' is locked by the administrator "
       "('CatalogDefault')\n"},
      {"open Material\nopen Shading\ntoggle materialLinkMode\n",
       "script:3: toggle materialLinkMode: widget 'materialLinkMode' is hidden\n"},
      {"open Material\nchoose /tmp\n", "script:2: choose /tmp: no document chooser is open\n"},
      {"open Material\ncancelchooser\n", "script:2: cancelchooser: no document chooser is open\n"},
      {"open Material\nanswer 4\ntoggle materialLinkMode\n",
       "script:3: toggle materialLinkMode: no message box took the answer of line 2\n"},
      {"open Material\nanswer Yes\n", "script:2: no message box took this answer before the end of the session\n"},
      {"open Material\nfocusout fileEditor\n", "script:2: focusout fileEditor: widget 'fileEditor' is hidden\n"},
      {"open Material\nok EnvironmentDialog\n",
       "script:2: ok EnvironmentDialog: widget 'EnvironmentDialog' is hidden\n"},
  };
  for (const Case& c : cases) {
    Result result = Run(c.script);
    // The error text holds a single message, which shows that the session stopped at the refused
    // line and reported nothing after it.
    EXPECT_EQ(result.status, KelSessionRefused) << c.script;
    EXPECT_EQ(result.err, std::string("kelmat session: ") + c.error);
  }
}

TEST_F(SessionRunner, ExpectComparesWhatEachKindOfWidgetShows) {
  // Failures first: the passing script below saves the generator's size at once.
  struct Case {
    const char* line;
    const char* error;
  };
  // The message quotes what the widget shows in the form of its kind: a state for a check button,
  // the text for an editor, line number and text for a combo, visibility and title for a frame.
  const Case failures[] = {
      {"expect materialLinkMode checked", "widget 'materialLinkMode' shows \"unchecked\", not \"checked\""},
      {"expect envImageEditor x", "widget 'envImageEditor' shows \"\", not \"x\""},
      {"expect imageSizeCombo 2", "widget 'imageSizeCombo' shows line 0 \"Very small (128 x 128)\", not \"2\""},
      {"expect pathFrame hidden", "widget 'pathFrame' shows visible, titled \"Default material catalogue\", not \"hidden\""},
  };
  for (const Case& c : failures) {
    // The line under test is always the second one, after the page has been opened, which is why
    // the expected text can fix "script:2:".
    Result failed = Run(std::string("open Material\n") + c.line + "\n");
    EXPECT_EQ(failed.status, KelSessionRefused) << c.line;
    EXPECT_EQ(failed.err, std::string("kelmat session: script:2: ") + c.line + ": " + c.error + "\n");
  }

  const std::string passes = R"(open Material
expect materialWarningDisplay checked
expect materialLinkMode unchecked
expect envImageEditor
type envImageEditor   "  /maps/a \"b\".tif  "
expect envImageEditor "  /maps/a \"b\".tif  "
expect ImageLock unlocked
expect pathComment The default catalogue is the one offered first when you apply a material.
expect EnvironmentDialog hidden
expect pathFrame visible
expect pathFrame Default material catalogue
click EnvPushButton
expect EnvironmentDialog visible
expect imageSizeCombo 0
expect imageSizeCombo Very small (128 x 128)
pick imageSizeCombo Large (1024 x 1024)
expect imageSizeCombo 3
pick imageSizeCombo 1
expect imageSizeCombo Small (256 x 256)
open Shading
drag specularSlider 0.333
expect specularSlider 0.33
expect Material hidden
)";
  // All lines share one session, so each expect sees the effect of the lines above it, and the
  // order matters.
  Result result = Run(passes);
  EXPECT_EQ(result.status, KelSessionDone) << result.err;
}

TEST_F(SessionRunner, ChoosersAndMessageBoxesAreAnsweredAndReported) {
  const std::string picture = MakeFile("room.jpg");
  // The path is given once in quotes and once bare, and both forms must work. Each choose or
  // cancelchooser needs the click or press before it, since without an open chooser the action is
  // refused.
  const std::string script = "open Material\n"
                             "click filePushButton\n"
                             "choose \"" + picture + "\"\n"
                             "expect envImageEditor " + picture + "\n"
                             "click EnvPushButton\n"
                             "press frontViewer 50 50\n"
                             "choose " + MakeFile("wall.png") + "\n"
                             "click catalogPathButton\n"
                             "cancelchooser\n"
                             "click catalogPathButton\n"
                             "choose\n";
  Result result = Run(script);
  ASSERT_EQ(result.status, KelSessionDone) << result.err;
  // The whole report is compared, so the order counts as well. No answer was queued for the error
  // box, and it is reported as OK. The two catalogue choosers leave a single line between them,
  // with nothing after the arrow.
  const std::string expected =
      "chooser \"fileSelector\" title=\"Select a File\" filters=5 -> \"" + picture + "\"\n"
      "chooser \"fileSelector\" title=\"Select a File\" filters=5 -> \"" + files_.string() + "/wall.png\"\n"
      "box \"errNotify\" title=\"Error\" message=\"File cannot be loaded: \" -> OK\n"
      "chooser \"fileSelector\" title=\"Select a File\" filters=1 ->\n";
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(ReadText("EnvImagePath"), std::nullopt);  // the session ended without OK
}

TEST_F(SessionRunner, DumpPrintsTheDialogAndTheLayoutsWindows) {
  // The first dump runs before any page is open and shows that the dialog already exists then,
  // hidden.
  Result result = Run("dump\nopen Material\nclick filePushButton\ndump\n");
  ASSERT_EQ(result.status, KelSessionDone) << result.err;
  const std::string closed = "KelSettingsDialog \"SettingsDialog\" hidden sensitive\n";
  EXPECT_EQ(result.out.rfind(closed, 0), 0u) << result.out;
  // Only a dialog that is open prints "visible", so this finds the start of the second dump. The
  // parts are searched from there on, so that the first dump cannot satisfy them.
  size_t second = result.out.find("KelSettingsDialog \"SettingsDialog\" visible sensitive\n");
  ASSERT_NE(second, std::string::npos) << result.out;
  const std::string after = result.out.substr(second);
  // The line break and blanks at the start of a part fix its depth: the chooser is printed one
  // level in, and the windows start at the left edge.
  for (const char* part : {"KelMatOptionsFrame \"optionsframe\"", "KelEnvironmentGeneratorDlg \"EnvironmentDialog\" hidden",
                           "\n  KelFmuDocChooserDialog \"fileSelector\" visible", "filters=[\"All Files (*.*)\"=\"*.*\"",
                           "\nwindow \"window1\" viewer \"viewer1\"", "\nwindow \"window3\" (no viewer)\n"})
    EXPECT_NE(after.find(part), std::string::npos) << part;
}

}  // namespace
