#pragma once
// Calls from the editing layer up into the script runtime (src/scripting/)
// that no lower folder's scripting table carries. Installed when the script
// runtime starts; until then, in the Ripper and in tests, the defaults
// answer that no script is involved.

namespace editing {

struct ScriptingHooks {};

ScriptingHooks& scriptingHooks();

}  // namespace editing
