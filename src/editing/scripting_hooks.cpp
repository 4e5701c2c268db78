/*
 * Holds the one hook table that all callers share.
 */
#include "editing/scripting_hooks.h"

namespace editing {

ScriptingHooks& scriptingHooks()
{
  static ScriptingHooks hooks;
  return hooks;
}

}  // namespace editing
