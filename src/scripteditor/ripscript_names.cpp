/*
 * Decides which names a RipScript folder may have and asks the user until one passes. Both prompts
 * propose a name that is free where one can be found, and put the answer through AcceptName, which
 * checks the form, then the disk, and explains a refusal before the prompt is shown again. A
 * cancelled prompt ends the loop with no name. A name counts as free when no folder has it at that
 * moment; nothing is reserved.
 */
#include "scripteditor/ripscript_names.h"

#include <Python.h>

#include <string_view>

#include "interaction/text_prompt.h"
#include "platform/alerts.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "scripteditor/create_ripscript_dialog.h"
#include "scripting/script_module_names.h"

namespace {

constexpr size_t kMaxNameLength = 63;
constexpr int kLastNameNumber = 255;
constexpr std::u16string_view kForbiddenCharacters = u"\\/?%*:|\"<>";

bool IsFileStemCharacter(char16_t c) { return (c >= u'0' && c <= u'9') || c == u'_' || (c >= u'a' && c <= u'z'); }

// "<name><infix>(n)".
std::u16string Numbered(const std::u16string& name, std::u16string_view infix, int number) {
    // The infix brings its own spaces: "Foo" with " - Copy " and 2 gives "Foo - Copy (2)".
    return name + std::u16string(infix) + u"(" + Utf8ToU16(std::to_string(number)) + u")";
}

std::u16string CopyName(const std::u16string& name) {
    std::u16string candidate = name + u" - Copy";
    // Tries "Foo - Copy", then "Foo - Copy (1)" up to "(255)". If all are taken the last one is
    // still returned, and AcceptName refuses it when the user submits it.
    for (int number = 1; RipScriptFolderExists(candidate) && number <= kLastNameNumber; ++number) {
        candidate = Numbered(name, u" - Copy ", number);
    }
    return candidate;
}

void ShowNamesText(const std::u16string& text) { ShowMessage(nullptr, text.c_str(), 0); }

// Whether a name the user gave may be used; otherwise the user is told why.
bool AcceptName(const std::u16string& name, bool mayExist) {
    // The form is checked before the disk, so a name holding '/' is refused before it can become
    // part of a path.
    if (!IsValidRipScriptName(name.c_str(), false) || !IsRunnableRipScriptName(name.c_str())) {
        ShowNamesText(RipScriptNameMessage());
        return false;
    }
    if (!mayExist && RipScriptFolderExists(name)) {
        ShowNamesText(u"That name is already in use.");
        return false;
    }
    return true;
}

}  // namespace

bool IsValidRipScriptName(const Text16* name, bool fileStemMode) {
    const std::u16string_view text = Text16View(name);
    // The length counts UTF-16 units, so a character stored as a surrogate pair takes two of the
    // 63.
    if (text.empty() || text.size() > kMaxNameLength) return false;
    if (fileStemMode) {
        if (text[0] >= u'0' && text[0] <= u'9') return false;
        for (const char16_t c : text) {
            if (!IsFileStemCharacter(c)) return false;
        }
        return true;
    }
    return text.find_first_of(kForbiddenCharacters) == std::u16string_view::npos;
}

bool IsRunnableRipScriptName(const Text16* name) {
    const std::u16string_view text = Text16View(name);
    if (text.find(u'.') != std::u16string_view::npos) return false;
    // Without a running interpreter the module check is left out, so a name accepted then can be
    // refused once Python runs.
    return !Py_IsInitialized() || IsUsableScriptModuleName(name);
}

std::u16string RipScriptNameMessage() {
    return u"Please enter a name between 1 and 63 characters long without any of the following characters:\n\n"
           u"\\ / ? % * : | \" < >\n\n"
           u"Names may not begin with '.', contain '.', or be the name of a Python module.";
}

bool RipScriptFolderExists(const std::u16string& name) {
    Text16 path[kPathCapacity];
    return !PathIsMissing(RipScriptsFolderPath(path, name.c_str()));
}

std::optional<std::u16string> AskRipScriptName(const SBRipScript& record, bool copyMode) {
    const std::u16string current(Text16View(record.folderName));
    const std::u16string proposed = copyMode ? CopyName(current) : current;
    for (;;) {
        const Text16* answer = PromptForText(u"Name RipScript:", proposed);
        if (answer == nullptr) return std::nullopt;
        const std::u16string name(Text16View(answer));
        // The unchanged name is let through although its folder exists.
        if (AcceptName(name, name == current)) return name;
    }
}

void MakeUniqueRipScriptName(std::u16string& name) {
    if (!RipScriptFolderExists(name)) return;
    // Each candidate is built from the untouched base, or the suffixes would pile up as "Foo (2)
    // (3)".
    const std::u16string base = name;
    for (int number = 2; number <= kLastNameNumber; ++number) {
        name = Numbered(base, u" ", number);
        if (!RipScriptFolderExists(name)) return;
    }
}

std::optional<NewRipScriptChoice> AskNewRipScriptName() {
    std::u16string proposed = u"New RipScript";
    MakeUniqueRipScriptName(proposed);
    for (;;) {
        std::optional<NewRipScriptChoice> choice = RunCreateRipScriptDialog(proposed);
        // A cancelled dialog is tested first, because the other tests read the choice. The row for
        // existing scripts needs no name, so none is checked.
        if (!choice || choice->useExisting || AcceptName(choice->name, false)) return choice;
        // The refused name is proposed again, so the user can correct it instead of starting over.
        proposed = choice->name;
    }
}
