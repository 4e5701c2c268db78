// A temporary folder removed at the end, which can stand in for the
// resources folder while the object lives.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/text16.h"

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sonabelle-view-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    }
    ~TempFolder()
    {
        if (saved_) {
            if (*saved_) setenv("SONABELLE_RESOURCES", saved_->value().c_str(), 1);
            else unsetenv("SONABELLE_RESOURCES");
        }
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Root() const { return root_; }

    // The path of a file in the folder as Text16.
    std::u16string Path(const std::string& name) const { return Utf8ToU16((root_ / name).string()); }

    // Resources are found in this folder until the end.
    void UseAsResources()
    {
        if (!saved_) {
            const char* old = std::getenv("SONABELLE_RESOURCES");
            saved_ = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv("SONABELLE_RESOURCES", root_.c_str(), 1);
    }

private:
    std::filesystem::path root_;
    std::optional<std::optional<std::string>> saved_;
};
