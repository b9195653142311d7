#pragma once
// The program's own messages on standard error: one line each, starting with the program's
// prefix ("kelmat settings: ..."), so that a person sees which command speaks. The framework's
// areas (settings store, resource files) print through it too; the host sets the prefix when a
// command starts.
#include <string>

// The text every message starts with, without the ": " that follows it. Until it is set, the
// running program's name.
void KelSetMessagePrefix(const std::string& prefix);
std::string KelMessagePrefix();

// Prints "<prefix>: <text>" as one line: line breaks in the text become spaces.
void KelPrintMessage(const std::string& text);
