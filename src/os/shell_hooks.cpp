/*
 * Keeps one process-wide hook table that starts out running Tk handlers directly.
 */
#include "os/shell_hooks.h"

namespace {

void RunDirectly(TkHandler handler, void* data) { handler(data); }

}  // namespace

OsShellHooks& osShellHooks() {
    static OsShellHooks hooks{RunDirectly};
    return hooks;
}
