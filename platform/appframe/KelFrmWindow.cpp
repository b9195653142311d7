// Windows, window lists and the text lines that show a layout's windows.
#include <algorithm>
#include <charconv>

#include "KelFrmLayout.h"
#include "KelViewer.h"

// The window takes ownership of the viewer. Null is allowed and makes a window without one, so
// users of GetViewer must check.
KelFrmWindow::KelFrmWindow(const KelString& name, KelViewer* viewer) : name_(name), viewer_(viewer) {}
KelFrmWindow::~KelFrmWindow() = default;
KelViewer* KelFrmWindow::GetViewer() const { return viewer_.get(); }

KelListPtrKelFrmWindow::KelListPtrKelFrmWindow(int reserve) {
  // Reserves capacity only; the list still starts empty.
  if (reserve > 0) windows_.reserve(static_cast<size_t>(reserve));
}

KelFrmWindow* KelListPtrKelFrmWindow::operator[](int index) const {
  // Indexes start at 1: index 1 reads element 0, while 0 and Size() + 1 give null.
  if (index < 1 || index > Size()) return nullptr;
  return windows_[static_cast<size_t>(index - 1)];
}

KelFrmWindowSet::~KelFrmWindowSet() = default;

void KelFrmWindowSet::Add(KelFrmWindow* window) {
  if (!window) return;
  // The set owns its windows, so taking the same pointer twice would delete it twice.
  for (const auto& owned : windows_)
    if (owned.get() == window) return;
  windows_.emplace_back(window);
}

bool KelFrmWindowSet::Close(KelFrmWindow* window) {
  auto found = std::find_if(windows_.begin(), windows_.end(), [&](const auto& owned) { return owned.get() == window; });
  if (found == windows_.end()) return false;
  // Erasing destroys the window, so lists handed out earlier by List() are left with a dangling
  // pointer to it.
  windows_.erase(found);
  return true;
}

KelListPtrKelFrmWindow KelFrmWindowSet::List() const {
  // The list holds plain pointers as of now; windows added later do not appear in it.
  KelListPtrKelFrmWindow list(static_cast<int>(windows_.size()));
  for (const auto& owned : windows_) list.Append(owned.get());
  return list;
}

void KelOpenSessionWindows(KelFrmLayout* layout) {
  if (!layout) return;
  layout->AddWindow(new KelFrmWindow("window1", new KelViewer("viewer1")));
  layout->AddWindow(new KelFrmWindow("window2", new KelViewer("viewer2")));
  // A window without a viewer, which the loops over windows have to pass over.
  layout->AddWindow(new KelFrmWindow("window3", nullptr));
}

namespace {

// Gives the fewest digits that read back as the same float: 0.1f prints as "0.1", not as
// 0.100000001.
std::string Shortest(float value) {
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string("?");
}

std::string Line(const KelFrmWindow& window) {
  std::string line = "window \"" + window.GetName().str() + "\"";
  const KelViewer* viewer = window.GetViewer();
  // The line ends here, without a draw count, since that belongs to the viewer: window "window3"
  // (no viewer).
  if (!viewer) return line + " (no viewer)";
  line += " viewer \"" + viewer->GetName().str() + "\"";
  if (const KelVizViewer* viz = viewer->GetVizViewer()) {
    line += " ambient=" + std::to_string(viz->GetAmbientActivation());
    line += " diffuseAmbient=" + Shortest(viz->GetDefaultDiffuseAmbient());
    line += " specular=" + Shortest(viz->GetDefaultSpecular());
    line += " shininess=" + Shortest(viz->GetDefaultShininess());
  } else {
    line += " (no visualisation viewer)";
  }
  return line + " draws=" + std::to_string(viewer->GetDrawCount());
}

}  // namespace

std::vector<std::string> KelDumpLayoutWindows(const KelFrmLayout* layout) {
  std::vector<std::string> lines;
  if (!layout) return lines;
  KelListPtrKelFrmWindow windows = layout->GetWindowList(0, 0);
  // Counts from 1 up to and including Size(), to suit the list's indexing.
  for (int i = 1; i <= windows.Size(); ++i) {
    if (KelFrmWindow* window = windows[i])
      lines.push_back(Line(*window));
    else
      lines.push_back("(empty window entry)");
  }
  return lines;
}

// Not a pure read: GetCamera first fits a camera that has not been framed for the present scene,
// so a dump can settle a viewer's camera before its first draw.
std::vector<std::string> KelDumpLayoutCameras(const KelFrmLayout* layout) {
  std::vector<std::string> lines;
  if (!layout) return lines;
  KelListPtrKelFrmWindow windows = layout->GetWindowList(0, 0);
  for (int i = 1; i <= windows.Size(); ++i)
    if (KelFrmWindow* window = windows[i])
      if (const KelViewer* viewer = window->GetViewer())
        lines.push_back("viewer \"" + viewer->GetName().str() + "\" " + KelDescribeCamera(viewer->GetCamera()));
  return lines;
}

// The layout's windows (declared with the layout).
KelListPtrKelFrmWindow KelFrmLayout::GetWindowList(int, int) const { return windows_.List(); }
// Ownership passes to the layout's window set, so the caller must not delete the window.
void KelFrmLayout::AddWindow(KelFrmWindow* window) { windows_.Add(window); }
bool KelFrmLayout::CloseWindow(KelFrmWindow* window) { return windows_.Close(window); }
