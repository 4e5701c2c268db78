#include "platform/prefs_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/descriptor.h"
#include "platform/file_ops.h"
#include "platform/text_compare.h"

namespace {

namespace fs = std::filesystem;

using PrefsValue = std::variant<int32_t, std::u16string>;
using PrefsEntries = std::map<std::u16string, PrefsValue>;

// A store file larger than this is not ours and reads as empty.
constexpr std::uintmax_t kMaxStoreFileBytes = 16 * 1024 * 1024;

constexpr char kStoreFileHeader[] =
    "# Sonabelle preferences: one \"key.\" = number or \"text\" per line.\n";

Text16 gSharedString[kPrefsStringUnits];
std::vector<std::string> gSuites;
PrefsRenameFunction gRename = std::rename;

// ---- Where the stores live -------------------------------------------------

// An environment variable that holds an absolute path, else nothing.
std::optional<std::string> AbsolutePathFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::string(value);
}

std::string HomeFolder()
{
    if (auto home = AbsolutePathFromEnvironment("HOME")) return *home;
    std::vector<char> scratch(16384);
    passwd entry{};
    passwd* user = nullptr;
    if (getpwuid_r(getuid(), &entry, scratch.data(), scratch.size(), &user) == 0 && user != nullptr &&
        user->pw_dir != nullptr)
        return user->pw_dir;
    return "/";
}

std::string ConfigFolder(PrefsScope scope)
{
    if (scope == PrefsScope::CurrentUser)
        return AbsolutePathFromEnvironment("XDG_CONFIG_HOME").value_or(HomeFolder() + "/.config");
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    const std::string_view list = dirs != nullptr ? dirs : "";
    const std::string_view first = list.substr(0, list.find(':'));
    return first.starts_with('/') ? std::string(first) : "/etc/xdg";
}

// The host part of a store's file name: letters, digits, '-' and '.' only.
std::string HostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    std::string host(name);
    for (char& c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '_';
    return host;
}

// ---- The text format -------------------------------------------------------

// Reads one line of a store file from left to right.
class LineParser {
public:
    explicit LineParser(std::string_view line) : rest_(line) {}

    void SkipBlanks()
    {
        const size_t n = rest_.find_first_not_of(" \t\r");
        rest_.remove_prefix(n == std::string_view::npos ? rest_.size() : n);
    }
    bool AtEnd() const { return rest_.empty(); }
    bool Peek(char c) const { return rest_.starts_with(c); }

    bool Take(char c)
    {
        if (!Peek(c)) return false;
        rest_.remove_prefix(1);
        return true;
    }

    // A quoted string with its escapes resolved; nothing when unterminated.
    std::optional<std::string> TakeQuoted()
    {
        if (!Take('"')) return std::nullopt;
        std::string text;
        while (!rest_.empty()) {
            const char c = rest_.front();
            rest_.remove_prefix(1);
            if (c == '"') return text;
            if (c != '\\' || rest_.empty()) {
                text += c;
                continue;
            }
            const char escaped = rest_.front();
            rest_.remove_prefix(1);
            text += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped == 't' ? '\t' : escaped;
        }
        return std::nullopt;
    }

    // A decimal integer that fits 32 bits.
    std::optional<int32_t> TakeInteger()
    {
        int32_t value = 0;
        const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), value);
        if (error != std::errc()) return std::nullopt;
        rest_.remove_prefix(static_cast<size_t>(end - rest_.data()));
        return value;
    }

private:
    std::string_view rest_;
};

std::optional<PrefsValue> ParseValue(LineParser& parser)
{
    if (parser.Peek('"')) {
        auto text = parser.TakeQuoted();
        if (!text) return std::nullopt;
        return PrefsValue(Utf8ToU16(*text));
    }
    auto number = parser.TakeInteger();
    if (!number) return std::nullopt;
    return PrefsValue(*number);
}

// Adds the entry of one line; comments, blank lines and lines that do not
// read add nothing.
void ParseLine(std::string_view line, PrefsEntries& entries)
{
    LineParser parser(line);
    parser.SkipBlanks();
    if (parser.AtEnd() || parser.Peek('#')) return;
    auto key = parser.TakeQuoted();
    if (!key) return;
    parser.SkipBlanks();
    if (!parser.Take('=')) return;
    parser.SkipBlanks();
    auto value = ParseValue(parser);
    parser.SkipBlanks();
    if (!value || !parser.AtEnd()) return;
    entries.insert_or_assign(Utf8ToU16(*key), std::move(*value));
}

std::string Quoted(std::u16string_view text)
{
    std::string quoted = "\"";
    for (const char c : U16ToUtf8(text)) {
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        default: quoted += c;
        }
    }
    return quoted + '"';
}

std::string FormatValue(const PrefsValue& value)
{
    if (const auto* number = std::get_if<int32_t>(&value)) return std::to_string(*number);
    return Quoted(std::get<std::u16string>(value));
}

std::string FormatStore(const PrefsEntries& entries)
{
    std::string text = kStoreFileHeader;
    for (const auto& [key, value] : entries) text += Quoted(key) + " = " + FormatValue(value) + '\n';
    return text;
}

// ---- Store files -----------------------------------------------------------

// What identifies one version of a store file: a rewrite through a rename
// gives a new inode, an edit in place a new size or modification time.
struct FileSignature {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const FileSignature&) const = default;
};

int64_t Nanoseconds(const timespec& time) { return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

FileSignature SignatureOf(const struct stat& status)
{
    return {status.st_dev, status.st_ino, status.st_size, Nanoseconds(status.st_mtim)};
}

// The signature of the regular file at path; none when there is none.
std::optional<FileSignature> CurrentSignature(const std::string& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return SignatureOf(status);
}

// The clock that stamps file modification times.
int64_t FileClockNow()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return Nanoseconds(now);
}

// One store file as last read, and the writes not yet committed to it.
struct CachedStore {
    bool loaded = false;
    std::optional<FileSignature> signature;  // of the file the entries came from
    // The file was modified no earlier than the file clock's tick at which
    // it was read, so a later edit in place could leave the same signature:
    // such a file is read again before its entries are trusted.
    bool racy = false;
    PrefsEntries entries;  // as on disk
    PrefsEntries pending;  // written since the last commit
};

std::map<std::string, CachedStore> gStores;  // by file path
int gOpenSections = 0;

void LoadStore(const std::string& path, CachedStore& store)
{
    const int64_t readAt = FileClockNow();
    store.entries.clear();
    struct stat status {};
    if (const std::optional<std::string> text = ReadFileText(path, kMaxStoreFileBytes, &status)) {
        std::string_view rest = *text;
        while (!rest.empty()) {
            const size_t end = rest.find('\n');
            ParseLine(rest.substr(0, end), store.entries);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
        store.signature = SignatureOf(status);
    } else {
        // Not ours to read (missing, no regular file, far too large): empty.
        store.signature = CurrentSignature(path);
    }
    store.racy = store.signature && store.signature->modifiedNs >= readAt;
    store.loaded = true;
}

// The store at path as it is on disk now: read again only when it is new to
// us or changed since it was read.
CachedStore& FreshStore(const std::string& path)
{
    CachedStore& store = gStores[path];
    if (!store.loaded || store.racy || CurrentSignature(path) != store.signature) LoadStore(path, store);
    return store;
}

// Writes the store's pending values into its file, over what the file holds
// now (another program may have changed other keys): a temporary file in
// the same folder, flushed to the disk, then renamed over the old file. On
// any failure the old file stays as it was, the temporary file goes, and
// the store is read again from the file when next used.
void CommitStore(const std::string& path)
{
    CachedStore& store = FreshStore(path);
    PrefsEntries entries = store.entries;
    for (auto& [key, value] : store.pending) entries.insert_or_assign(key, std::move(value));
    store.pending.clear();
    store.loaded = false;

    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    std::string temporary = path + ".XXXXXX";
    Descriptor file(mkostemp(temporary.data(), O_CLOEXEC));
    if (!file.valid()) return;
    const int64_t writtenAt = FileClockNow();
    struct stat status {};
    const bool written =
        WriteAllBytes(file.get(), FormatStore(entries)) && fsync(file.get()) == 0 && fstat(file.get(), &status) == 0;
    const bool closed = file.Close();
    if (!written || !closed || gRename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return;
    }
    store.entries = std::move(entries);
    store.signature = SignatureOf(status);
    store.racy = store.signature->modifiedNs >= writtenAt;
    store.loaded = true;
}

void CommitPendingStores()
{
    for (auto& [path, store] : gStores) {
        if (!store.pending.empty()) CommitStore(path);
    }
}

std::u16string StoredKey(const Text16* name)
{
    Text16 key[kPrefsKeyUnits];
    Text16Copy(key, kPrefsKeyUnits, name);
    Text16Append(key, kPrefsKeyUnits, u".");
    return std::u16string(Text16View(key));
}

// The first value of the key in the application's store (its pending
// writes first), then the suites.
std::optional<PrefsValue> LookUp(const Text16* name, PrefsScope scope)
{
    const std::u16string key = StoredKey(name);
    std::vector<std::string> stores = {kApplicationPrefsStore};
    stores.insert(stores.end(), gSuites.begin(), gSuites.end());
    for (const std::string& storeName : stores) {
        const CachedStore& store = FreshStore(PrefsStoreFilePath(storeName.c_str(), scope));
        if (auto found = store.pending.find(key); found != store.pending.end()) return found->second;
        if (auto found = store.entries.find(key); found != store.entries.end()) return found->second;
    }
    return std::nullopt;
}

void Store(const Text16* name, PrefsValue value, PrefsScope scope)
{
    const std::string path = PrefsStoreFilePath(kApplicationPrefsStore, scope);
    gStores[path].pending.insert_or_assign(StoredKey(name), std::move(value));
    if (gOpenSections == 0) CommitStore(path);
}

}  // namespace

std::string PrefsStoreFilePath(const char* store, PrefsScope scope)
{
    return ConfigFolder(scope) + "/Sonabelle/" + store + "." + HostName() + ".prefs";
}

int PrefsBeginSection(const Text16* section)
{
    if (section != nullptr) {
        ++gOpenSections;
    } else if (gOpenSections > 0 && --gOpenSections == 0) {
        CommitPendingStores();
    }
    return 1;
}

const Text16* PrefsReadString(const Text16* key, const Text16* defaultValue, PrefsScope scope)
{
    const std::optional<PrefsValue> value = LookUp(key, scope);
    const auto* text = value ? std::get_if<std::u16string>(&*value) : nullptr;
    if (text != nullptr)
        Text16CopyView(gSharedString, kPrefsStringUnits, *text);
    else
        Text16Copy(gSharedString, kPrefsStringUnits, defaultValue);
    return gSharedString;
}

void PrefsWriteString(const Text16* key, const Text16* value, PrefsScope scope)
{
    Store(key, std::u16string(Text16View(value)), scope);
}

int32_t PrefsReadInt(const Text16* key, int32_t defaultValue, PrefsScope scope)
{
    const std::optional<PrefsValue> value = LookUp(key, scope);
    const auto* number = value ? std::get_if<int32_t>(&*value) : nullptr;
    return number != nullptr ? *number : defaultValue;
}

void PrefsWriteInt(const Text16* key, int32_t value, PrefsScope scope)
{
    Store(key, value, scope);
}

bool PrefsReadBool(const Text16* key, bool defaultValue, PrefsScope scope)
{
    const Text16* text = PrefsReadString(key, defaultValue ? u"True" : u"False", scope);
    return CompareTextNoCase(text, u"True") == 0;
}

void PrefsWriteBool(const Text16* key, bool value, PrefsScope scope)
{
    PrefsWriteString(key, value ? u"True" : u"False", scope);
}

void PrefsAddSuite(const char* suite)
{
    if (std::find(gSuites.begin(), gSuites.end(), suite) == gSuites.end()) gSuites.emplace_back(suite);
}

void SetPrefsRenameFunction(PrefsRenameFunction rename)
{
    gRename = rename != nullptr ? rename : std::rename;
}
