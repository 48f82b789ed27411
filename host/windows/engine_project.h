// The engine's start settings, built once by the entry point.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nevlor {

class EngineProject {
public:
    // Settings from a folder (relative paths resolve against the executable's folder).
    explicit EngineProject(const std::wstring& dataFolder);

    const std::filesystem::path& appCodePath() const { return _appCodePath; }
    const std::vector<std::string>& entryArguments() const { return _entryArguments; }
    void setEntryArguments(std::vector<std::string> arguments) { _entryArguments = std::move(arguments); }

    // A relative path resolved against the folder of the running executable.
    static std::filesystem::path Resolve(const std::filesystem::path& path);

private:
    std::filesystem::path _appCodePath;
    std::vector<std::string> _entryArguments;
};

} // namespace nevlor
