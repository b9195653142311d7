// The desktop's speed as a person feels it, on Qt's offscreen platform: the settings dialog
// opened and drawn (target: 150 ms), and the generator's preview on screen after a wall changes
// (target: one frame, 16 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Kel2DViewer.h"
#include "KelDlgWidgets.h"
#include "KelFrmLayout.h"
#include "KelQtSettingsDialog.h"
#include "KelQtViews.h"
#include "KelQtWidgets.h"
#include "KelSettingsDialog.h"
#include "KelUserAgent.h"
#include "KelUserInput.h"

// Two benchmarks share one offscreen desktop, built on first use: a scratch settings directory,
// the Qt application, the views, a layout and a scripted agent. Each opens the settings dialog on
// its Material page and stops the clock around work that is not being measured. The second finds
// widgets of the dialog's model by name, drives them with simulated input, and watches paint and
// draw counters to learn when the result has arrived.
extern "C" const char* KelMaterialModuleName();

namespace {

const std::string kRoom = KEL_SHARED_DATA_DIR "/cubemaps/Bridge2-128-allformats/";

struct Desktop {
  Desktop() {
    // Must precede the QApplication below, which picks its platform plugin while it is
    // constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A writable array, because mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/kel_bench_desktop_XXXXXX";
    if (!mkdtemp(pattern) || !KelMaterialModuleName()) std::abort();
    root = pattern;
    setenv("KEL_SETTINGS_DIR", root.c_str(), 1);
    // Static because QApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "kel_bench_desktop";
    static char* argv[] = {name, nullptr};
    application = new QApplication(argc, argv);
    KelQtViews::Get();
    KelOpenSessionWindows(&layout);
    KelFrmLayout::SetCurrentLayout(&layout);
    KelUserAgent::Set(&agent);  // choosers answered by script: the bench times the screen, not a person
  }
  ~Desktop() { std::filesystem::remove_all(root); }
  std::string root;
  QApplication* application;
  KelFrmLayout layout;
  KelScriptedUserAgent agent;
};

Desktop& Shared() {
  // Built once for both benchmarks, since Qt allows only one QApplication in a process at a time.
  static Desktop* desktop = new Desktop;
  return *desktop;
}

void SettingsDialogOpenedAndDrawn(benchmark::State& state) {
  Shared();
  KelQtSettingsDialog dialog(nullptr);
  for (auto _ : state) {
    dialog.Open("Material");
    QApplication::processEvents();
    benchmark::DoNotOptimize(dialog.grab());  // every widget of the page painted once
    // Closing is not timed, but its events are drained here so they do not count towards the next
    // opening.
    state.PauseTiming();
    dialog.reject();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(SettingsDialogOpenedAndDrawn)->Unit(benchmark::kMillisecond);

// Depth-first search that returns the first chooser shown on screen, or null. A hidden chooser is
// passed over, though its children are still searched.
KelDialog* OpenChooser(KelDialog* root) {
  if (root->IsAKindOf("KelFmuDocChooserDialog") && root->IsShownOnScreen()) return root;
  for (KelDialog* child : root->GetChildren())
    if (KelDialog* found = OpenChooser(child)) return found;
  return nullptr;
}

// From the chooser's OK with a new front wall to the preview painted on screen.
void PreviewOnScreenAfterAWallChanges(benchmark::State& state) {
  Desktop& desktop = Shared();
  KelQtSettingsDialog dialog(nullptr);
  dialog.Open("Material");
  auto* button = KelFindWidget<KelDlgPushButton>(dialog.Model(), "EnvPushButton");
  auto* generator = KelFindWidget<KelDlgDialog>(dialog.Model(), "EnvironmentDialog");
  auto* front = KelFindWidget<Kel2DViewer>(dialog.Model(), "frontViewer");
  if (!button || !generator || !front || !KelUserInput::Click(button)) {
    state.SkipWithError("the generator does not open");
    return;
  }
  auto* mapView = dynamic_cast<KelQt2DViewerView*>(
      KelQtViews::Get().ViewOf(KelFindWidget<Kel2DViewer>(dialog.Model(), "mapViewer")));
  QApplication::processEvents();
  // Alternating the files gives each turn a different picture from the last: turn 0 takes
  // posz.jpg, turn 1 negz.bmp, turn 2 posz.jpg again.
  const char* pictures[] = {"posz.jpg", "negz.bmp"};
  int turn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    KelUserInput::Press(front, KelUserPress{50, 50, 1});
    auto* chooser = dynamic_cast<KelDlgDialog*>(OpenChooser(generator));
    desktop.agent.QueueDocuments({KelUnicodeString(kRoom + pictures[turn++ % 2])});
    // Both counters are read before OK, so that any later change comes from this turn.
    const int paints = mapView->PaintCount();
    const int draws = front->GetDrawCount();
    state.ResumeTiming();
    KelUserInput::Ok(chooser);
    while (mapView->PaintCount() == paints) QApplication::processEvents();
    state.PauseTiming();
    // A repainted map alone does not prove that the new picture reached the wall, so an unchanged
    // draw count is reported as an error.
    if (front->GetDrawCount() == draws) state.SkipWithError("the wall did not change");
    state.ResumeTiming();
  }
  desktop.agent.ClearLog();
}
BENCHMARK(PreviewOnScreenAfterAWallChanges)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
