/*
 * Checks the folder and file names a package carries, joining the Unicode and length limits with
 * the rules for RipScript names.
 */
#include "scripteditor/ripscript_package.h"

#include "scripteditor/ripscript_names.h"

bool IsValidUnicodeText(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            // Skips the low half just checked; the next turn would otherwise refuse it as a lone
            // one.
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

bool IsInstallableFolderName(const Text16* name) {
    return Text16Length(name) <= ripscript_package::kFolderNameLimit && IsValidUnicodeText(Text16View(name)) &&
           IsValidRipScriptName(name, false) && IsRunnableRipScriptName(name);
}

bool IsInstallableFileName(std::u16string_view name) {
    if (name.empty() || name.front() == u'.' || !IsValidUnicodeText(name)) return false;
    if (name.find(u'/') != std::u16string_view::npos || name.find(u'\0') != std::u16string_view::npos) return false;
    // Measured in bytes: 100 characters of three bytes each make 300 and are refused.
    return U16ToUtf8(name).size() <= ripscript_package::kFileNameByteLimit;
}
