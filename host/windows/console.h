// Console and command-line helpers of the entry point.
#pragma once

#include <string>
#include <vector>

namespace nevlor {

// Opens a new console for a program started under a debugger without one, and points the
// standard streams at it. Does nothing more when no console can be created.
void OpenDebugConsole();

// The program's command-line arguments after the program name, as UTF-8 texts. An argument that is
// not valid UTF-16 becomes an empty text; a command line that cannot be split gives no arguments.
std::vector<std::string> CommandLineArguments();

// Strict UTF-16 to UTF-8; null, invalid or empty input gives the empty text. At most 32767
// characters of the input are read.
std::string ToUtf8(const wchar_t* text);

} // namespace nevlor
