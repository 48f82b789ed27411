// The desktop systems an installation runs on, with the names they carry in messages, in the
// host's "status" reply and in the store file.
#pragma once

#include <optional>
#include <string_view>

namespace nevlor {

// `linuxOs`: `linux` is a macro that GNU compilers (and moc, which takes their macros) predefine.
enum class Os { windows, macos, linuxOs };

// "windows", "macos" or "linux".
const char* osName(Os os);
// The system a name stands for; none for any other text (unknown names are ignored, never guessed).
std::optional<Os> osFromName(std::string_view name);
// The system this build runs on.
Os thisOs();

} // namespace nevlor
