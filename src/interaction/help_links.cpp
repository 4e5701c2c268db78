/*
 * Maps Help menu commands to web addresses and to documents in the resource folder, giving an
 * empty address or false when there is nothing to open.
 */
#include "interaction/help_links.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/file_ops.h"
#include "platform/folders.h"

namespace {

// An empty address counts the same as a command that is not in the table.
struct HelpLink {
    int32_t command;
    std::u16string_view address;
};

// No addresses are configured in this build; the maker's home page is the
// maker's site itself.
constexpr HelpLink kHelpLinks[] = {
    {153, u""},
    {200, kMakerSite},
    {202, u""},
    {203, u""},
    {204, u""},
};

struct HelpDocument {
    int32_t command;
    const Text16* name;
};

constexpr HelpDocument kHelpDocuments[] = {
    {152, u"Sonabelle Reference.pdf"},
    {159, u"Sonabelle RipScript Object Tree.pdf"},
};

}  // namespace

std::u16string_view HelpLinkAddress(int32_t command)
{
    // Without a site, a path alone would not be an address, so the result stays empty.
    static const auto onMakerSite = [](std::u16string_view path) {
        return kMakerSite.empty() ? std::u16string() : std::u16string(kMakerSite) + std::u16string(path);
    };
    // Static, because the returned views point into these strings and must outlive the call.
    static const std::u16string downloads = onMakerSite(u"/ripscripts/");
    static const std::u16string forum = onMakerSite(u"/ripscript-forum/");
    switch (command) {
    case 1002: return downloads;
    case 1003: return forum;
    default: break;
    }
    const auto* found = std::find_if(std::begin(kHelpLinks), std::end(kHelpLinks),
                                     [command](const HelpLink& link) { return link.command == command; });
    return found != std::end(kHelpLinks) ? found->address : std::u16string_view();
}

bool FindHelpDocument(int32_t command, Text16* path)
{
    const auto* found = std::find_if(std::begin(kHelpDocuments), std::end(kHelpDocuments),
                                     [command](const HelpDocument& document) { return document.command == command; });
    if (found == std::end(kHelpDocuments)) return false;
    // The path is written before the file is looked for, so it is also changed when the result is
    // false.
    ResourcePath(path, found->name);
    return FileExists(path);
}
