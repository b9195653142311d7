#pragma once
// kelmat-desktop --screenshot DIR: the main window, the settings dialog on each page and the
// generator, each saved as a PNG named for what it shows. Nothing is stored: the dialogs are
// cancelled afterwards.
#include <QString>

class KelQtMainWindow;

// 0 when every picture was saved; otherwise 1, with what went wrong in `error`.
int KelQtTakeScreenshots(KelQtMainWindow& window, const QString& directory, QString& error);
