/*
 * Runs a single modal prompt over two static buffers: both texts are copied in, the shell edits
 * the answer in place, and a confirmed call returns a pointer into the answer buffer.
 */
#include "interaction/text_prompt.h"

#include <array>

#include "interaction/shell_hooks.h"

namespace {

constexpr int32_t kPromptCapacity = kText16Small;

bool promptOpen = false;
std::array<Text16, kPromptCapacity> promptText{};
std::array<Text16, kPromptCapacity> answerText{};

}  // namespace

const Text16* PromptForText(std::u16string_view prompt, std::u16string_view defaultText)
{
    // A nested call leaves before the copies below, so the open dialog keeps its texts.
    if (promptOpen) return nullptr;
    promptOpen = true;
    Text16CopyView(promptText.data(), promptText.size(), prompt);
    Text16CopyView(answerText.data(), answerText.size(), defaultText);
    const bool confirmed = interaction::shellHooks().AskForText(promptText.data(), answerText.data(), kPromptCapacity);
    promptOpen = false;
    return confirmed ? answerText.data() : nullptr;
}
