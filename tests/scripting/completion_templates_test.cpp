// The companion code's completion, through the real interpreter and the
// completion engine: what a RipScript sees as `sonabelle`, the call
// templates made from the docstrings, and details that are reference keys
// or the engine's descriptions. Run in a child process, which starts its
// own interpreter with the completion engine.

#include "script_test_runtime.h"

#include <cstdio>

#include "scripting/script_module.h"

namespace {

using namespace script_test;

// Each check is a Python expression over `answer(text, line, column)`,
// which gives (typed, entries, details) as lists for a RipScript that sees
// the host object; a failed one is printed.
constexpr const char* kChecks = R"(
def answer(text, line, column):
    typed, names, details = sonabelle._autocompletions(sonabelle._create_jedi_environment(), text, line, column, host)
    return typed, names.split('\x01'), details.split('\x01')

failures = []
def check(label, ok, seen):
    if not ok:
        failures.append('%s: %r' % (label, seen))

typed, names, details = answer('sonabelle.', 1, 10)
pairs = dict(zip(names, details))
check('same counts', len(names) == len(details) and all(details), (names, details))
check('host method', pairs.get('pop_up(message=, duration\u2248)') == 'sonabelle.Sonabelle.pop_up', pairs)
check('optional only', 'interact(message\u2248, progress\u2248)' in pairs, names)
check('no parameters', pairs.get('add_tk_window()') == 'sonabelle.Sonabelle.add_tk_window', pairs)
check('attribute bare', pairs.get('riplist') == 'sonabelle.Sonabelle.riplist', pairs)

typed, names, details = answer('x = []; x.app', 1, 13)
check('plain python', typed == 3 and names == ['append(\u2026)'] and details[0].strip() != '', (typed, names, details))

typed, names, details = answer('sonabelle.ri', 1, 12)
check('typed part', typed == 2 and 'riplist' in names, (typed, names))
result = failures
)";

TEST(CompletionTemplatesTest, HostMembersCarryTemplatesAndReferenceKeys) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const fs::path home = MakeTemporaryHome(true, true);
            const bool started = StartScriptRuntime();
            std::string failures;
            {
                ScriptLock lock;
                failures = EvaluatePython(kChecks, {{"sonabelle", ScriptModuleObject()}, {"host", ScriptHostObject()}});
            }
            std::fprintf(stderr, "%s\n", failures.c_str());
            fs::remove_all(home);
            std::_Exit(started && failures == "[]" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
