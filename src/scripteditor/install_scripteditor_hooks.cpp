/*
 * Fills the hook tables of the interaction, view, document, shell and scripting layers with the
 * script editor's functions, so that those layers can call it through the tables. The groups
 * defined here only store functions and run none of them. Several write to the same table but set
 * different entries, so their order among themselves does not matter. Lambdas adapt a function
 * where the hook fixes its arguments, drops its result or reduces it to a yes or no.
 */
#include "scripteditor/install_scripteditor_hooks.h"

#include "document/scripteditor_hooks.h"
#include "interaction/scripteditor_hooks.h"
#include "scripteditor/create_ripscript_dialog.h"
#include "scripteditor/editor_documents.h"
#include "scripteditor/editor_state.h"
#include "scripteditor/ripscript_export.h"
#include "scripteditor/ripscript_import.h"
#include "scripteditor/ripscript_outline.h"
#include "scripteditor/ripscript_restart.h"
#include "scripteditor/ripscript_shortcuts.h"
#include "scripteditor/ripscript_store.h"
#include "scripteditor/ripscripts_menu.h"
#include "scripting/scripteditor_hooks.h"
#include "shell/scripteditor_hooks.h"
#include "view/scripteditor_hooks.h"

namespace {

void InstallRipScriptStoreHooks() {
    interaction::ScripteditorHooks& menu = interaction::scripteditorHooks();
    // The menu build has set the title entry: the rescan fills the rest.
    menu.RebuildRipScriptList = [] {
        // The rescan comes first and the menu is built after it in the same call, so the caller
        // needs one hook for both steps.
        RebuildRipScriptList(false, true);
        BuildRipScriptsMenu();
    };
    menu.RipScriptShortcutText = RipScriptShortcutText;
    menu.RipScriptTooltip = RipScriptTooltip;
    menu.RipScriptMenuCommand = RipScriptMenuCommand;
    // The hook only tells whether a script was found: a result above zero is true, zero or a
    // negative one false.
    view::scripteditorHooks().FindRipScriptByShortcut = [](int32_t key, int32_t modifiers, bool run) {
        return FindRipScriptByShortcut(key, modifiers, run) > 0;
    };
    document::scriptEditorHooks().RunningRipScriptNames = RunningRipScriptNames;
    document::scriptEditorHooks().RestoreRipScripts = RestoreRipScripts;
}

void InstallRipScriptPackageHooks() {
    // The opener of drops and program arguments needs no answer.
    document::scriptEditorHooks().ImportRipScript = [](const Text16* path, bool quiet) {
        ImportRipScript(path, quiet);
    };
    // Returns nothing, so the shell cannot learn from this hook whether the export succeeded.
    shellScriptEditorHooks().ExportRipScript = [](const Text16* path, int32_t ripscriptId) {
        ExportRipScript(path, ripscriptId);
    };
    shellScriptEditorHooks().ScriptExportDefaultName = ScriptExportDefaultName;
}

// The builder goes into the shell's table and the row getter and setter into the document's, so a
// change to the dialog's rows concerns both layers.
void InstallCreateRipScriptDialogHooks() {
    shellScriptEditorHooks().BuildCreateRipScriptDialog = BuildCreateRipScriptDialog;
    document::scriptEditorHooks().CreateRipScriptDialogRow = CreateRipScriptDialogRow;
    document::scriptEditorHooks().SetCreateRipScriptDialogRow = SetCreateRipScriptDialogRow;
}

void InstallEditorLogicHooks() {
    ScriptingEditorHooks& editor = scriptingEditorHooks();
    editor.OpenRipScriptInEditor = OpenRipScriptInEditor;
    // The hook passes on the script's id alone and hands back no result to the scripting layer.
    editor.SaveRipScriptEditorFiles = [](int32_t scriptId) { SaveRipScriptEditorFiles(scriptId); };
    editor.ClearRipScriptErrorMarks = ClearRipScriptErrorMarks;
    editor.UpdateRipScriptEditorTitle = UpdateRipScriptEditorTitle;
    editor.CloseRipScriptDocuments = CloseRipScriptDocuments;
    editor.RetargetEditorDocuments = RetargetEditorDocuments;
    editor.RecoverScriptFile = RecoverScriptFile;
    editor.EditorWindowIsVisible = EditorWindowIsVisible;
    shellScriptEditorHooks().CloseRipScriptEditor = CloseRipScriptEditor;
    interaction::scripteditorHooks().OpenRipScriptObjectTreePdf = OpenRipScriptObjectTreePdf;
    // Both lambdas fetch the editor state when called instead of keeping a reference. The flag is
    // the one HoverDescriptionTimer tests before describing a word; turning it off does not by
    // itself hide a description already on screen.
    document::scriptEditorHooks().ShowObjectDescriptions = [] { return TheEditorState().showObjectDescriptions; };
    document::scriptEditorHooks().SetShowObjectDescriptions = [](bool on) {
        TheEditorState().showObjectDescriptions = on;
    };
}

}  // namespace

// Overwrites the entries it sets, so a replacement for one of them has to be installed after this
// call.
void InstallScriptEditorHooks() {
    InstallRipScriptStoreHooks();
    InstallRipScriptPackageHooks();
    InstallCreateRipScriptDialogHooks();
    InstallEditorLogicHooks();
    InstallRipScriptOutlineHooks();
}
