// The text tree: one line a widget, deterministic, for tests and people to read.
#include <cstdio>

#include "KelDialog.h"
#include "KelDlgWidgets.h"

// Escapes quotes, backslashes and control characters so that a value stays on its line and its end
// can be told from its content. Other bytes, those of UTF-8 characters included, pass unchanged.
std::string KelQuoteText(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\t': quoted += "\\t"; break;
      default:
        // The cast matters where char is signed: the bytes of a UTF-8 character would be negative
        // there and be escaped as control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
          quoted += escape;
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

namespace {

// Every name gets a space in front, so the list can follow a colon directly and an empty list adds
// nothing.
std::string NameList(const std::vector<KelDialog*>& widgets) {
  std::string names;
  for (const KelDialog* widget : widgets) names += " " + widget->GetName().str();
  return names;
}

void DescribeLine(const KelDialog* widget, std::string& line) {
  line += widget->IsA();
  line += " " + KelQuoteText(widget->GetName().str());
  line += widget->GetVisibility() == KelDlgShow ? " visible" : " hidden";
  line += widget->GetSensitivity() ? " sensitive" : " insensitive";
  for (const KelDlgLock* lock : widget->GetLocks())
    line += " lock=" + KelQuoteText(lock->GetName().str()) + (lock->IsLocked() ? " locked" : " unlocked");
  if (!widget->GetIconName().IsNull()) line += " icon=" + widget->GetIconName().str();
  if (const KelGridConstraints* grid = widget->GetGridConstraints()) {
    line += " grid=" + std::to_string(grid->row) + "," + std::to_string(grid->column);
    // The span is written as columns by rows, while the grid position above is row first, then
    // column.
    line += " span=" + std::to_string(grid->columnSpan) + "x" + std::to_string(grid->rowSpan);
    line += " just=" + std::to_string(grid->justification);
  }
  // The widget's own fields come between the common ones and the title, which stays last on the
  // line.
  widget->DescribeState(line);
  KelUnicodeString title = widget->GetTitle();
  if (!title.IsEmpty()) line += " title=" + KelQuoteText(title.str());
}

// Writes the widget's line, then its extra lines, then its children in their order, each level
// indented by two more spaces. Extra lines share the children's indentation, so a tabulation of a
// window at depth 0 starts two spaces in.
void Dump(const KelDialog* widget, int depth, std::string& out) {
  std::string indent(static_cast<size_t>(depth) * 2, ' ');
  std::string line = indent;
  DescribeLine(widget, line);
  out += line + "\n";
  std::vector<std::string> extra;
  widget->DescribeExtra(extra);
  for (const std::string& e : extra) out += indent + "  " + e + "\n";
  for (const KelDialog* child : widget->GetChildren()) Dump(child, depth + 1, out);
}

}  // namespace

void KelDialog::DescribeTabulations(std::vector<std::string>& lines) const {
  for (const KelTabulation& t : horizontal_)
    lines.push_back("@h" + std::to_string(t.line) + "/" + std::to_string(t.mode) + ":" + NameList(t.widgets));
  for (const KelTabulation& t : vertical_)
    lines.push_back("@v" + std::to_string(t.line) + "/" + std::to_string(t.mode) + ":" + NameList(t.widgets));
  if (!fourSides_.empty()) lines.push_back("@4sides:" + NameList(fourSides_));
}

void KelDlgWindow::DescribeExtra(std::vector<std::string>& lines) const {
  KelDialog::DescribeExtra(lines);
  DescribeTabulations(lines);
}

void KelDlgFrame::DescribeState(std::string& line) const {
  KelDialog::DescribeState(line);
  auto list = [](const std::vector<int>& values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + std::to_string(values[i]);
    return text;
  };
  if (!rows_.empty()) line += " rows*=" + list(rows_);
  if (!columns_.empty()) line += " columns*=" + list(columns_);
  // A negative orientation counts as not set and is left out, as are empty row and column lists.
  if (orientation_ >= 0) line += " orientation=" + std::to_string(orientation_);
}

void KelDlgFrame::DescribeExtra(std::vector<std::string>& lines) const {
  KelDialog::DescribeExtra(lines);
  DescribeTabulations(lines);
}

// A null root gives an empty text.
std::string KelDumpTree(const KelDialog* root) {
  std::string out;
  if (root) Dump(root, 0, out);
  return out;
}
