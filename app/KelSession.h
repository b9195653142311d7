#pragma once
// A scripted session of the settings dialog: one action a line, replayed through the same
// user-input seam and user agent that a person's actions go through, so that whatever a person
// can do on the pages can be replayed and checked end to end.
//
// Actions (NAME is a widget name; a name that several open widgets share is written
// PARENT/NAME, each part at any depth below the one before):
//   open PAGE              opens the settings dialog on that page (Material or Shading)
//   toggle NAME            toggles a check button
//   type NAME TEXT         replaces an editor's text, as a person would (one modify notification)
//   focusout NAME          moves the focus out of an editor
//   click NAME             clicks a push button
//   pick NAME LINE         picks a combo line, by number (from 0) or by its text
//   drag NAME VALUE        drags a slider to a value
//   press NAME [X Y]       presses in a 2D viewer (at X, Y pixels from its top left; default 0 0)
//   choose [DOCUMENT...]   answers the open document chooser with these documents (file paths,
//                          or ENVIRONMENT:NAME for vault documents) and presses its OK;
//                          alone, presses OK with nothing chosen
//   cancelchooser          presses the open chooser's Cancel
//   answer N               the answer the next message box gets (a number, or OK, Cancel, Yes,
//                          No); the very next action must open a box that takes it
//   ok [DIALOG]            OK of the named dialog, of the settings dialog when none is named
//   cancel [DIALOG]        Cancel, likewise
//   close DIALOG           closes the window of the named dialog
//   reset                  the settings dialog's Reset
//   dump                   prints the text tree of the settings dialog (with every dialog open
//                          in it), of other open windows, the layout's windows and viewers, and
//                          each viewer's camera
//   expect NAME TEXT       fails unless the widget shows TEXT:
//                            check button  "checked" or "unchecked"
//                            editor        its text (nothing after NAME: an empty text)
//                            combo         the selected line's text, or its number
//                            slider        its value as the text tree prints it ("0.50")
//                            lock          "locked" or "unlocked"
//                            label         its title
//                            other widgets "visible" or "hidden" (as shown on screen), or title
//   orbit WINDOW DX DY     drags in the window's 3D viewer to turn its camera about the part
//   pan WINDOW DX DY       drags to slide the camera (DX, DY pixels, right and down positive)
//   zoom WINDOW FACTOR     comes closer by FACTOR (below 1: goes away)
//   view WINDOW NAME       a standard view fitted to the part: front, back, top, bottom,
//                          right, left or iso
//   snapshot WINDOW FILE   saves the viewer's last picture (.png, .tif, .rgb, .bmp, .jpg)
//   document FILE          makes the model FILE the current document; one that cannot be read
//                          fails this line, stays unopened, and the session goes on
//   quit                   ends the session
// Blank lines and lines starting with "#" are skipped. TEXT is the rest of the line; written
// in double quotes it may hold \" \\ \n escapes and leading or trailing blanks. DOCUMENT
// arguments are separated by blanks and may be quoted the same way.
//
// Message boxes and choosers are reported on the output as they are answered, one line each.
// The session stops at the first action that is refused (a hidden, insensitive or locked
// widget, an unknown or ambiguous name, a widget of another kind, no chooser or box open) or
// that fails, with a message naming the line.
#include <iosfwd>
#include <memory>
#include <string>

// Exit statuses of a session.
inline constexpr int KelSessionDone = 0;
inline constexpr int KelSessionRefused = 1;   // an action was refused, or an expectation failed
inline constexpr int KelSessionMalformed = 2; // a line that is no action, or wrong arguments

class KelSession {
 public:
  // The session's host: the settings dialog, the scripted user agent (installed for the
  // session's life) and a current layout of three windows, two of them with viewers. The
  // viewers draw the current document (the sample scene without one) on every Draw, and again
  // when the Material page keeps a new environment image; what keeps them from drawing is
  // told on `err`, one line each.
  KelSession(std::ostream& out, std::ostream& err);
  ~KelSession();
  KelSession(const KelSession&) = delete;
  KelSession& operator=(const KelSession&) = delete;

  // Runs the lines of `input` until its end or "quit". `source` names it in messages.
  int Run(std::istream& input, const std::string& source);

  struct Host;

 private:
  std::unique_ptr<Host> host_;
};
