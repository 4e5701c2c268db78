#include "scripteditor/create_ripscript_dialog.h"

std::optional<NewRipScriptChoice> RunCreateRipScriptDialog(std::u16string_view) { return std::nullopt; }
