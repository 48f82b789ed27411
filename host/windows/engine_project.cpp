#include "host/windows/engine_project.h"

#include <windows.h>

namespace nevlor {

EngineProject::EngineProject(const std::wstring& dataFolder)
    : _appCodePath(dataFolder + L"\\app.so")
{}

std::filesystem::path EngineProject::Resolve(const std::filesystem::path& path)
{
    if (path.is_absolute())
        return path;
    // Long enough for any path Windows allows; a failed or cut-off answer leaves the path relative.
    std::wstring buffer(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0 || length >= buffer.size())
        return path;
    buffer.resize(length);
    return std::filesystem::path(buffer).parent_path() / path;
}

} // namespace nevlor
