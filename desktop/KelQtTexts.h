#pragma once
// Texts of the desktop's own windows, menus and buttons, from the resource file "KelDesktop".
#include <QString>

// The title of `name`, its parameters /p1... put in; `fallback` when the file has none.
QString KelQtDesktopTitle(const char* name, const QString& fallback = QString(), const QString& p1 = QString());
QString KelQtDesktopHelp(const char* name);
QString KelQtDesktopLongHelp(const char* name);
