#pragma once
// Shared pieces of the toolkit tests: a subscriber that records what reaches it, and the
// shared temporary directory.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KelDialog.h"
#include "TempDirTestSupport.h"

// Records every callback it receives as "<sender> <notification class> <data>".
class KelTestRecorder : public KelCommand {
 public:
  KelTestRecorder() : KelCommand("recorder") {}
  void Record(KelCommand* sender, KelNotification* notification, void* data) {
    std::string line = sender->GetName().str() + " " + notification->IsA();
    if (data) line += " " + std::string(static_cast<const char*>(data));
    calls.push_back(line);
  }
  std::vector<std::string> calls;
};

