#pragma once
// The Create RipScript dialog: the name proposed, the templates of
// RipScriptTemplateList to choose from, and the row that opens the editor on
// an existing RipScript instead. This build has no dialog yet: it answers
// none, as a cancel would.

#include <optional>
#include <string_view>

#include "scripteditor/ripscript_names.h"

std::optional<NewRipScriptChoice> RunCreateRipScriptDialog(std::u16string_view proposed);
