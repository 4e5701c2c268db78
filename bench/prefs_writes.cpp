// Measures the preference writes of the shut-down sequence: how many times
// the store file is rewritten and how long the sequence takes, written key
// by key with one rewrite each (as every write was committed before; the
// store then also read and parsed the whole file before each write, which
// this leaves out) and by settings group (as the shut-down writes now).
//
//   prefs_writes [folder]
//
// The store lives in a temporary folder made inside folder (default: the
// temporary folder), so that a disk's cost of syncing can be measured too.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/folders.h"
#include "platform/prefs_store.h"
#include "platform/settings.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 20;

int gRewrites = 0;

int CountRewrite(const char* from, const char* to)
{
    ++gRewrites;
    return std::rename(from, to);
}

void ShutDownWrites()
{
    WriteAppGlobalSettings();
    WriteAppGeneralSettings();
    WriteGlobalSettings();
    WriteGeneralSettings();
}

// The keys and values the shut-down stored, read back from the store file
// ("key." = number, or "key." = "text"; none of them holds an escape here).
std::vector<std::pair<std::u16string, std::string>> StoredValues()
{
    std::vector<std::pair<std::u16string, std::string>> values;
    std::ifstream file(PrefsStoreFilePath(kApplicationPrefsStore));
    for (std::string line; std::getline(file, line);) {
        const size_t equals = line.find(".\" = ");
        if (line.empty() || line[0] != '"' || equals == std::string::npos) continue;
        values.emplace_back(Utf8ToU16(line.substr(1, equals - 1)), line.substr(equals + 5));
    }
    return values;
}

// The same values, each written on its own (outside any settings group).
void KeyByKeyWrites(const std::vector<std::pair<std::u16string, std::string>>& values)
{
    for (const auto& [key, value] : values) {
        if (value.starts_with('"')) {
            PrefsWriteString(key.c_str(), Utf8ToU16(value.substr(1, value.size() - 2)).c_str());
        } else {
            PrefsWriteInt(key.c_str(), std::stoi(value));
        }
    }
}

void Measure(const char* label, const std::function<void()>& shutDown)
{
    gRewrites = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int run = 0; run < kRuns; ++run) shutDown();
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("  %-34s %4d rewrites, %8.2f ms per shut-down\n", label, gRewrites / kRuns, elapsed.count() / kRuns);
}

}  // namespace

int main(int argc, char** argv)
{
    const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    std::string pattern = (parent / "sonabelle-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("prefs_writes: no temporary folder");
        return 1;
    }
    const fs::path home = pattern;
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home / "documents").c_str(), 1);
    InitBaseFolders();
    ReadAppGeneralSettings();
    ReadGeneralSettings();
    ReadAppGlobalSettings();
    ReadGlobalSettings();
    ShutDownWrites();

    SetPrefsRenameFunction(CountRewrite);
    const auto values = StoredValues();
    std::printf("Shut-down preference writes (%zu keys, %d runs each, store in %s):\n", values.size(), kRuns,
                home.c_str());
    Measure("one rewrite per write (before):", [&values] { KeyByKeyWrites(values); });
    Measure("one rewrite per group (now):", ShutDownWrites);
    SetPrefsRenameFunction(nullptr);

    std::error_code ignored;
    fs::remove_all(home, ignored);
    return 0;
}
