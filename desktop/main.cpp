// kelmat-desktop [--document PATH] [--screenshot DIR]: the material settings pages and the
// environment map generator in windows. The material module is loaded at run time, as kelmat
// loads it, and its pages are found only through the interface dictionary and the factories.
#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "KelApplicationFrame.h"
#include "KelFrmEditor.h"
#include "KelFrmLayout.h"
#include "KelQtMainWindow.h"
#include "KelQtScreenshots.h"
#include "KelQtUserAgent.h"
#include "KelQtViews.h"
#include "ModuleLoader.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("kelmat-desktop");
  QCommandLineParser parser;
  parser.setApplicationDescription("The material settings pages and the environment map generator in windows.");
  parser.addHelpOption();
  QCommandLineOption document("document", "a document open in the application", "PATH");
  QCommandLineOption screenshot("screenshot",
                                "save main-window.png, options-material.png, options-shading.png and generator.png "
                                "in DIR, then end",
                                "DIR");
  parser.addOption(document);
  parser.addOption(screenshot);
  parser.process(application);

  KelAppContext context;
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  context.programDirectory = error ? std::string(".") : self.parent_path().string();
  if (int status = KelLoadModule(context)) return status;

  KelQtViews::Get();  // the views hear of every widget from now on
  int status = 0;
  {
    KelQtUserAgent agent;
    KelFrmLayout layout;
    KelOpenSessionWindows(&layout);
    KelFrmLayout::SetCurrentLayout(&layout);
    // The viewers draw the new reflection when the Material page keeps a new environment image.
    KelRedrawOnEnvironmentChange(&layout);
    {
      KelQtMainWindow window(&layout);
      // What keeps the viewers from drawing is said in the status bar and on standard error.
      KelSetViewerMessageSink([&window](const std::string& line) {
        std::fprintf(stderr, "kelmat-desktop: %s\n", line.c_str());
        KelQtShowStatus(&window, QString::fromStdString(line));
      });
      if (parser.isSet(document)) window.OpenDocument(parser.value(document));
      if (parser.isSet(screenshot)) {
        QString why;
        status = KelQtTakeScreenshots(window, parser.value(screenshot), why);
        if (status) std::fprintf(stderr, "kelmat-desktop: screenshots: %s\n", why.toLocal8Bit().constData());
      } else {
        window.show();
        status = application.exec();
      }
      KelSetViewerMessageSink(nullptr);
    }
    KelFrmLayout::SetCurrentLayout(nullptr);
  }
  KelFrmEditor::CloseDocument();
  KelFlushDelayedDestruction();
  return status;
}
