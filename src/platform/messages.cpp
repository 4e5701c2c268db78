#include "platform/messages.h"

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/file_ops.h"

namespace {

using StringsTable = std::unordered_map<std::string, std::u16string>;

// Both tables as read from one resources folder.
struct StringsTables {
  std::string folder;
  StringsTable sonabelleCommon;
  StringsTable common;
};

// Resolves "\n", "\t" and "\\"; any other backslash stays as it is.
std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == 'n' || next == 't' || next == '\\') {
        out += next == 'n' ? '\n' : (next == 't' ? '\t' : '\\');
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// A missing or unreadable table is empty: its identifiers show as
// themselves. Lines without a tab are skipped; the first entry of an
// identifier holds.
StringsTable ReadStringsTable(const std::string& path) {
  StringsTable table;
  constexpr size_t kMaxTableBytes = 16 << 20;
  std::istringstream file(ReadFileText(path, kMaxTableBytes).value_or(std::string()));
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) continue;
    table.emplace(line.substr(0, tab), Utf8ToU16(Unescape(std::string_view(line).substr(tab + 1))));
  }
  return table;
}

std::shared_ptr<const StringsTables> LoadTables(const std::string& folder) {
  auto tables = std::make_shared<StringsTables>();
  tables->folder = folder;
  tables->sonabelleCommon = ReadStringsTable(folder + "/strings/SonabelleCommon.strings");
  tables->common = ReadStringsTable(folder + "/strings/Common.strings");
  return tables;
}

// The tables of the current resources folder, read on first use and again
// when the folder changes.
std::shared_ptr<const StringsTables> CurrentTables() {
  static std::mutex mutex;
  static std::shared_ptr<const StringsTables> cached;
  const std::string folder = ResourcesFolderPath();
  std::lock_guard<std::mutex> hold(mutex);
  if (!cached || cached->folder != folder) cached = LoadTables(folder);
  return cached;
}

std::u16string LocalizedText(const char* identifier) {
  const std::string key = identifier ? identifier : "";
  const std::shared_ptr<const StringsTables> tables = CurrentTables();
  for (const StringsTable* table : {&tables->sonabelleCommon, &tables->common}) {
    const auto entry = table->find(key);
    if (entry != table->end()) return entry->second;
  }
  return Utf8ToU16(key);
}

}  // namespace

void LoadLocalizedString(const void*, const char* identifier, Text16* buffer, int32_t count) {
  if (!buffer || count <= 0) return;
  Text16CopyView(buffer, static_cast<size_t>(count), LocalizedText(identifier));
}

bool LoadMessageText(const char* identifier, Text16* buffer, int32_t count) {
  LoadLocalizedString(nullptr, identifier, buffer, count);
  return true;
}
