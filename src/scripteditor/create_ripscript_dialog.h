#pragma once
// The Create RipScript dialog: the name proposed, the templates of
// RipScriptTemplateList to choose from, and the row that opens the editor on
// an existing RipScript instead.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scripteditor/ripscript_names.h"

class ModalWindow;

// Runs the dialog with the name proposed; the entered name and the chosen
// row, or none for Cancel and while the dialog already runs.
std::optional<NewRipScriptChoice> RunCreateRipScriptDialog(std::u16string_view proposed);

// Fills the shell's modal window with the dialog; installed as the shell's
// BuildCreateRipScriptDialog.
bool BuildCreateRipScriptDialog(ModalWindow& window);

// The dialog's row chosen last (-1 while none was), kept in the status file.
int32_t CreateRipScriptDialogRow();
void SetCreateRipScriptDialogRow(int32_t row);

// One row of the template table: a template of RipScriptTemplateList, or,
// without one, "Use existing RipScript".
struct CreateRipScriptDialogTableRow {
    std::u16string name;
    const SBRipScript* ripScript = nullptr;
};

// The rows in the order the table shows them (by name, unit by unit).
std::vector<CreateRipScriptDialogTableRow> CreateRipScriptDialogRows(const RipScriptRecords& templates);

// The row to select: the remembered one when it lies in the table, else,
// remembered from now on, the first template (in list order) with a leading
// '_' for a user without RipScripts of their own, the first without one
// otherwise, else 0.
int32_t ChooseCreateRipScriptDialogRow(const std::vector<CreateRipScriptDialogTableRow>& rows,
                                       const RipScriptRecords& templates, bool userHasNoScripts);
