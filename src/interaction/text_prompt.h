// The modal one-line text prompt that names Rips, RipLists and RipCuts.
// Main thread only.
#pragma once

#include <string_view>

#include "platform/text16.h"

// Asks the user for a text through the shell's dialog, the prompt shown and
// the default text (empty for none) given to edit; each is taken as plain
// text and cut to 255 units. The confirmed answer, which stays valid until
// the next prompt; null when the user cancelled, and at once, without a
// dialog, while another prompt is open.
const Text16* PromptForText(std::u16string_view prompt, std::u16string_view defaultText);
