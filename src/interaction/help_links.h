// The Help menu's web addresses and documents. The addresses are settings
// of the build: an item without one is disabled rather than doing nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/text16.h"

// The maker's web site ("https://host"), from which the maker's home page
// and the RipScript store pages are reached. Empty in this build: the items
// and calls that would open those pages open nothing.
inline constexpr std::u16string_view kMakerSite = u"";

// The web address of 153 (the support page), 200 (the maker's home page),
// 202-204 (the product's social-network pages and video channel) and 1002
// and 1003 (the maker's RipScript downloads and forum pages); empty for any
// other command or an address not configured.
std::u16string_view HelpLinkAddress(int32_t command);

// The path of the resource document of 152 (the reference guide) or 159
// (the RipScript object tree) into path (kPathCapacity units);
// false for another command or a document that is not installed.
bool FindHelpDocument(int32_t command, Text16* path);
