#include "KelQtGrid.h"

#include <QGridLayout>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <map>

#include "KelQtViews.h"

namespace {

constexpr int kTop = 2, kBottom = 4, kLeft = 8, kRight = 16, kNaturalWidth = 32, kNaturalHeight = 64;

bool InGrid(const KelDialog* child) {
  return KelQtHasView(child) && !dynamic_cast<const KelDlgWindow*>(child);
}

// The tabulation lines of a frame or a window.
void Lines(const KelDialog* container, const std::vector<KelTabulation>*& rows, const std::vector<KelTabulation>*& columns,
           const std::vector<KelDialog*>*& fourSides) {
  static const std::vector<KelTabulation> none;
  static const std::vector<KelDialog*> noWidgets;
  rows = columns = &none;
  fourSides = &noWidgets;
  if (auto* frame = dynamic_cast<const KelDlgFrame*>(container)) {
    rows = &frame->GetHorizontalAttachments();
    columns = &frame->GetVerticalAttachments();
    fourSides = &frame->GetFourSideAttachments();
  } else if (auto* window = dynamic_cast<const KelDlgWindow*>(container)) {
    rows = &window->GetHorizontalAttachments();
    columns = &window->GetVerticalAttachments();
  }
}

struct Position {
  int row = 0;
  int column = 0;
};

// Solves the crossing lines: a widget placed gives every widget of its lines their places.
std::map<const KelDialog*, Position> SolveLines(const std::vector<KelTabulation>& rows,
                                               const std::vector<KelTabulation>& columns) {
  struct Line {
    const std::vector<KelDialog*>* widgets;
    bool horizontal;
  };
  std::vector<Line> lines;
  for (const KelTabulation& t : rows) lines.push_back({&t.widgets, true});
  for (const KelTabulation& t : columns) lines.push_back({&t.widgets, false});

  std::map<const KelDialog*, Position> placed;
  int nextRow = 0;
  for (;;) {
    bool changed = true;
    while (changed) {
      changed = false;
      for (const Line& line : lines) {
        const auto& widgets = *line.widgets;
        int anchor = -1;
        for (size_t i = 0; i < widgets.size() && anchor < 0; ++i)
          if (placed.count(widgets[i])) anchor = static_cast<int>(i);
        if (anchor < 0) continue;
        const Position at = placed[widgets[static_cast<size_t>(anchor)]];
        for (size_t i = 0; i < widgets.size(); ++i) {
          if (placed.count(widgets[i])) continue;
          const int offset = static_cast<int>(i) - anchor;
          placed[widgets[i]] = line.horizontal ? Position{at.row, at.column + offset} : Position{at.row + offset, at.column};
          changed = true;
        }
      }
    }
    // A line that meets no placed widget starts below everything placed so far.
    const Line* unplaced = nullptr;
    for (const Line& line : lines)
      if (!line.widgets->empty() && !placed.count(line.widgets->front())) {
        unplaced = &line;
        break;
      }
    if (!unplaced) break;
    for (const auto& [widget, position] : placed) nextRow = std::max(nextRow, position.row + 1);
    placed[unplaced->widgets->front()] = Position{nextRow, 0};
  }
  // Offsets may go left of or above the first widget placed: start the grid at 0, 0.
  int minRow = INT_MAX, minColumn = INT_MAX;
  for (const auto& [widget, position] : placed) {
    minRow = std::min(minRow, position.row);
    minColumn = std::min(minColumn, position.column);
  }
  for (auto& [widget, position] : placed) {
    position.row -= minRow;
    position.column -= minColumn;
  }
  return placed;
}

}  // namespace

Qt::Alignment KelQtAlignment(int justification) {
  Qt::Alignment alignment;
  const bool left = justification & kLeft, right = justification & kRight;
  const bool top = justification & kTop, bottom = justification & kBottom;
  if (left && right && !(justification & kNaturalWidth)) {
    // fills the width
  } else if (right && !left) {
    alignment |= Qt::AlignRight;
  } else {
    alignment |= Qt::AlignLeft;
  }
  if (top && bottom && !(justification & kNaturalHeight)) {
    // fills the height
  } else if (top && !bottom) {
    alignment |= Qt::AlignTop;
  } else if (bottom && !top) {
    alignment |= Qt::AlignBottom;
  } else {
    alignment |= Qt::AlignVCenter;
  }
  return alignment;
}

std::vector<KelQtCell> KelQtPlacement(const KelDialog* container) {
  std::vector<KelQtCell> cells;
  const std::vector<KelTabulation>* rows;
  const std::vector<KelTabulation>* columns;
  const std::vector<KelDialog*>* fourSides;
  Lines(container, rows, columns, fourSides);
  const std::map<const KelDialog*, Position> solved = SolveLines(*rows, *columns);

  int nextRow = 0;
  std::vector<KelDialog*> loose;
  for (KelDialog* child : container->GetChildren()) {
    if (!InGrid(child)) continue;
    KelQtCell cell;
    cell.widget = child;
    if (const KelGridConstraints* grid = child->GetGridConstraints()) {
      cell.row = std::max(0, grid->row);
      cell.column = std::max(0, grid->column);
      cell.rowSpan = std::max(1, grid->rowSpan);
      cell.columnSpan = std::max(1, grid->columnSpan);
      cell.alignment = KelQtAlignment(grid->justification);
    } else if (auto it = solved.find(child); it != solved.end()) {
      cell.row = it->second.row;
      cell.column = it->second.column;
    } else if (std::find(fourSides->begin(), fourSides->end(), child) != fourSides->end()) {
      // fills the container
    } else {
      loose.push_back(child);
      continue;
    }
    nextRow = std::max(nextRow, cell.row + cell.rowSpan);
    cells.push_back(cell);
  }
  // Widgets the model gives no place: one a row below the others, in the order they were made.
  for (KelDialog* child : loose) {
    KelQtCell cell;
    cell.widget = child;
    cell.row = nextRow++;
    cells.push_back(cell);
  }
  std::stable_sort(cells.begin(), cells.end(), [](const KelQtCell& a, const KelQtCell& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  });
  return cells;
}

void KelQtPlaceChildren(KelDialog* container, QWidget* holder) {
  auto* grid = qobject_cast<QGridLayout*>(holder->layout());
  if (!grid) return;
  while (QLayoutItem* item = grid->takeAt(0)) delete item;  // the widgets stay
  KelQtViews& views = KelQtViews::Get();
  for (const KelQtCell& cell : KelQtPlacement(container))
    if (QWidget* view = views.ViewOf(cell.widget))
      grid->addWidget(view, cell.row, cell.column, cell.rowSpan, cell.columnSpan, cell.alignment);
  // Rows and columns the model declares resizable take the extra space. Where it declares no
  // row, the rows keep their natural height at the top and the space stays below them; where it
  // declares no column and no widget fills its width (an editor placed by tabulation lines does),
  // the columns keep their natural width at the leading edge and the space stays after them, so
  // that widgets of neighbouring columns stay side by side; a frame holding one widget gives it
  // everything (it stands for the frame's content).
  const auto* frame = dynamic_cast<const KelDlgFrame*>(container);
  const std::vector<int> none;
  const std::vector<int>& rows = frame ? frame->GetResizableRows() : none;
  const std::vector<int>& columns = frame ? frame->GetResizableColumns() : none;
  for (int row : rows) grid->setRowStretch(row, 1);
  for (int column : columns) grid->setColumnStretch(column, 1);
  if (rows.empty() && grid->count() > 1) grid->setRowStretch(grid->rowCount(), 1);
  bool filled = false;
  for (int item = 0; item < grid->count(); ++item) filled |= (grid->itemAt(item)->expandingDirections() & Qt::Horizontal) != 0;
  if (columns.empty() && !filled && grid->count() > 1) grid->setColumnStretch(grid->columnCount(), 1);
}

namespace {
QWidget* FocusTarget(QWidget* view) {
  QWidget* target = view->focusProxy() ? view->focusProxy() : view;
  return (target->focusPolicy() & Qt::TabFocus) ? target : nullptr;
}

void CollectFocus(KelDialog* widget, std::vector<QWidget*>& chain, std::vector<KelDialog*>& windows) {
  KelQtViews& views = KelQtViews::Get();
  if (QWidget* view = views.ViewOf(widget))
    if (QWidget* target = FocusTarget(view)) chain.push_back(target);
  std::vector<KelDialog*> ordered;
  for (const KelQtCell& cell : KelQtPlacement(widget)) ordered.push_back(cell.widget);
  for (KelDialog* child : widget->GetChildren())
    if (dynamic_cast<KelDlgWindow*>(child)) windows.push_back(child);
  for (KelDialog* child : ordered) CollectFocus(child, chain, windows);
}
}  // namespace

void KelQtSetTabOrder(KelDialog* root) {
  std::vector<QWidget*> chain;
  std::vector<KelDialog*> windows;
  CollectFocus(root, chain, windows);
  for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
  for (KelDialog* window : windows) KelQtSetTabOrder(window);
}
