/*
 * Holds the one hooks table, made with its defaults on first use.
 */
#include "scripting/scripteditor_hooks.h"

ScriptingEditorHooks& scriptingEditorHooks() {
    static ScriptingEditorHooks hooks;
    return hooks;
}
