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

// The opener reads an argument that starts with '-' as an option; the same
// file named from the current folder is read as a path.
std::string AsPathArgument(std::string path)
{
    if (path.starts_with('-')) path.insert(0, "./");
    return path;
}

std::vector<std::string> OpenerArguments(const Text16* text)
{
    std::string target = Text16ToUtf8(text);
    target = IsUrl(target) ? EscapeBlanks(target) : AsPathArgument(std::move(target));
    return {"xdg-open", std::move(target)};
}

}  // namespace

void OpenUrlOrPath(const Text16* text) { SpawnProgram(OpenerArguments(text)); }

bool OpenLink(const Text16* text)
{
    OpenUrlOrPath(text);
    return true;
}
