#include "platform/open_url.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_spawn.h"

namespace {

bool IsUrl(std::string_view text)
{
    constexpr std::array<std::string_view, 3> kSchemes = {"https:", "http:", "file:"};
    for (std::string_view scheme : kSchemes) {
        if (text.starts_with(scheme)) return true;
    }
    return false;
}

std::string EscapeBlanks(std::string_view url)
{
    std::string escaped;
    for (char c : url) {
        if (c == ' ') {
            escaped += "%20";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// The opener takes an argument that starts with '-' for an option and one
// of the form "scheme:..." for an address of that scheme's handler (mail,
// network shares, scripts...). Anything that is not an absolute path is
// therefore named from the current folder, so that it can only ever be a
// file.
std::string AsPathArgument(std::string path)
{
    if (!path.starts_with('/')) path.insert(0, "./");
    return path;
}

std::vector<std::string> OpenerArguments(const Text16* text)
{
    const std::u16string_view units = Text16View(text);
    const std::string asUrl = U16ToUtf8(units);
    std::string target = IsUrl(asUrl) ? EscapeBlanks(asUrl) : AsPathArgument(FileNameFromU16(units));
    return {"xdg-open", std::move(target)};
}

}  // namespace

void OpenUrlOrPath(const Text16* text)
{
    if (Text16Length(text) > 0) SpawnProgram(OpenerArguments(text));
}

bool OpenLink(const Text16* text)
{
    OpenUrlOrPath(text);
    return true;
}
