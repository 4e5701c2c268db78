// A temporary home for a benchmark that starts parts of the program which
// read or write the user's folders (the script runtime): the XDG folders
// point into a fresh temporary folder, removed again at the end.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/folders.h"

namespace bench {

class TemporaryHome {
public:
    TemporaryHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "sonabelle-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("bench: the temporary home");
            std::exit(1);
        }
        home_ = pattern;
        setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (home_ / "documents").c_str(), 1);
        InitBaseFolders();
    }
    ~TemporaryHome() {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

private:
    std::filesystem::path home_;
};

}  // namespace bench
