/*
 * Writes one-line messages to standard error behind a prefix shared by the whole process, guarded
 * by one mutex; mutex and prefix are created on first use and never destroyed, so static
 * destructors can still print.
 */
#include "KelMessages.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace {
std::mutex& PrefixMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::string& Prefix() {
  static auto* prefix = new std::string(program_invocation_short_name ? program_invocation_short_name : "kel");
  return *prefix;
}
}  // namespace

void KelSetMessagePrefix(const std::string& prefix) {
  std::lock_guard<std::mutex> hold(PrefixMutex());
  Prefix() = prefix;
}

std::string KelMessagePrefix() {
  std::lock_guard<std::mutex> hold(PrefixMutex());
  return Prefix();
}

void KelPrintMessage(const std::string& text) {
  std::string line;
  {
    std::lock_guard<std::mutex> hold(PrefixMutex());
    line = Prefix() + ": " + text;
  }
  // Line breaks in the prefix or text become spaces, so one call gives one line.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}
