/*
 * Reads the desktop's widget texts from one resource file and hands them to Qt as UTF-8 strings.
 */
#include "KelQtTexts.h"

#include "KelCatalog.h"

namespace {
constexpr const char* kFile = "KelDesktop";

KelWidgetTexts Texts(const char* name) {
  KelWidgetTexts texts;
  KelReadWidgetTexts(kFile, KelString(name), texts);
  return texts;
}
QString Q(const KelUnicodeString& text) { return QString::fromUtf8(text.str().c_str()); }
}  // namespace

QString KelQtDesktopTitle(const char* name, const QString& fallback, const QString& p1) {
  KelWidgetTexts texts = Texts(name);
  if (texts.title.IsEmpty()) return fallback;
  // A null p1 leaves the title as written; an empty but non-null one is still substituted for /p1.
  if (p1.isNull()) return Q(texts.title);
  const KelUnicodeString parameter(p1.toStdString());
  return Q(KelSubstituteParameters(texts.title.str(), &parameter, 1));
}

QString KelQtDesktopHelp(const char* name) { return Q(Texts(name).help); }
QString KelQtDesktopLongHelp(const char* name) { return Q(Texts(name).longHelp); }
