// A temporary home folder for tests that touch files: HOME and the XDG
// variables point into it while the object lives, the base folders are
// set from it, and everything is removed (and the variables restored) at
// the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "platform/folders.h"
#include "platform/text16.h"

class TempHome {
public:
    TempHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sonabelle-test-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        SetVariable("HOME", root_ / "home");
        SetVariable("XDG_CONFIG_HOME", root_ / "home/config");
        SetVariable("XDG_DATA_HOME", root_ / "home/data");
        SetVariable("XDG_DOCUMENTS_DIR", root_ / "home/documents");
        std::filesystem::create_directories(root_ / "home");
        InitBaseFolders();
    }

    ~TempHome()
    {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& Root() const { return root_; }

    // Sets (or with a null value unsets) a variable, restored at the end.
    void SetVariable(const std::string& name, const std::optional<std::filesystem::path>& value)
    {
        if (!saved_.count(name)) {
            const char* old = getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }

private:
    std::filesystem::path root_;
    std::map<std::string, std::optional<std::string>> saved_;
};

// A UTF-8 file-system path as a Text16 path of kPathCapacity units.
struct TestPath {
    explicit TestPath(const std::filesystem::path& path) { Text16FromUtf8(units, kPathCapacity, path.string()); }
    operator const Text16*() const { return units; }
    Text16 units[kPathCapacity];
};

inline std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}
