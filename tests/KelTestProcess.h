#pragma once
// Running kelmat, or any shell command, from a test as another process: its standard output,
// its standard error and its exit status. Standard input is /dev/null.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct KelProcessRun {
  int exitCode = -1;  // -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// The text as one single-quoted shell word.
inline std::string KelShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a shell command line. Redirections inside it (such as 2>&1) apply within it.
inline KelProcessRun KelRunProcess(const std::string& commandLine) {
  KelProcessRun run;
  char errName[] = "/tmp/kel-test-stderr-XXXXXX";
  const int errFd = mkstemp(errName);
  EXPECT_GE(errFd, 0) << "cannot make a file for standard error";
  if (errFd < 0) return run;
  const std::string command = "{ " + commandLine + "\n} </dev/null 2>" + KelShellQuote(errName);
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, got);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else {
    ADD_FAILURE() << "cannot run: " << commandLine;
  }
  std::ifstream in(errName, std::ios::binary);
  std::ostringstream err;
  err << in.rdbuf();
  run.err = err.str();
  close(errFd);
  unlink(errName);
  return run;
}

// Runs KEL_BIN_DIR/kelmat with these arguments, each quoted, in this process's environment.
// `prefix` is shell text put before the program (a `cd`, environment assignments, `env -u`).
inline KelProcessRun KelRunKelmat(const std::vector<std::string>& arguments, const std::string& prefix = "") {
  std::string command = prefix + (prefix.empty() ? "" : " ") + KelShellQuote(std::string(KEL_BIN_DIR) + "/kelmat");
  for (const std::string& argument : arguments) command += " " + KelShellQuote(argument);
  return KelRunProcess(command);
}
