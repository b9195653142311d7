#pragma once
// Subcommands of kelmat register themselves: each source file of a subcommand holds one
// static KelSubcommand that adds its options to the parser and runs it.
#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

// Set-up shared by every subcommand, filled by main before a subcommand runs.
struct KelAppContext {
  std::string programDirectory;  // where kelmat lives
};

// Prints one message of the running command on standard error: "kelmat COMMAND: text", one
// line. Every subcommand reports through it (or KelPrintMessage, which it calls).
void KelComplain(const std::string& text);

class KelSubcommand {
 public:
  // `setup` adds the subcommand to the parser; the callback it installs returns the exit status
  // through `status`.
  using Setup = std::function<void(CLI::App& parser, KelAppContext& context, int& status)>;
  KelSubcommand(const char* name, Setup setup);
  static const std::vector<KelSubcommand*>& All();
  const char* Name() const { return name_; }
  void Add(CLI::App& parser, KelAppContext& context, int& status) const { setup_(parser, context, status); }

 private:
  const char* name_;
  Setup setup_;
};
