#pragma once
// Where a container's children go in its QGridLayout, from the model's layout data:
//   grid constraints   row, column, spans; the justification's sides (below) set the alignment;
//   tabulation lines   a horizontal line is a row of widgets in list order, a vertical line a
//                      column; lines that share a widget cross there (an unfolded cube: the row
//                      right, front, left, back and the column up, front, down meet at front);
//   four sides         the widget fills the container.
// Rows and columns the frame declares resizable take the extra space; a frame that declares no
// row keeps its rows at their natural height, at the top (unless it holds a single widget).
//
// Justification: 2 top, 4 bottom, 8 left, 16 right — a widget attached to two opposite sides
// fills that direction, to one side keeps its natural size against it; 32 keeps the natural
// width and 64 the natural height even when attached to both sides. Without a horizontal side
// the widget sits at the leading edge, without a vertical side in the middle.
#include <Qt>

#include <vector>

#include "KelDialog.h"

class QWidget;

struct KelQtCell {
  KelDialog* widget = nullptr;
  int row = 0;
  int column = 0;
  int rowSpan = 1;
  int columnSpan = 1;
  Qt::Alignment alignment;
};

// The cells of the children of `container` that are shown in its grid (windows under it are
// windows of their own), in reading order: by row, then column.
std::vector<KelQtCell> KelQtPlacement(const KelDialog* container);
Qt::Alignment KelQtAlignment(int justification);

// Puts the views of the children of `container` into the QGridLayout of `holder` (again, when
// called a second time).
void KelQtPlaceChildren(KelDialog* container, QWidget* holder);

// Chains the focus of every view under `root` in the model's reading order, window by window.
void KelQtSetTabOrder(KelDialog* root);
