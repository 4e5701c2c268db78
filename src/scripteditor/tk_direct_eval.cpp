/*
 * Evaluates Tcl commands built from word objects and hands back copies of their results. The
 * public calls differ in how they read the result object; EvalAndRead does the common work of
 * holding the words, saving the interpreter's state, running the command and putting the state
 * back.
 */
#include "scripteditor/tk_direct_eval.h"

#include <tcl.h>

#include <sstream>

namespace {

// Runs the command and hands its result object (one reference owned by the
// caller) or null to the reader, then restores the interpreter's state.
template <typename Read>
auto EvalAndRead(Tcl_Interp* interp, const std::vector<Tcl_Obj*>& words, Read read) {
    // New objects start with a count of zero; the extra reference keeps them through the
    // evaluation, and dropping it at the end frees those nobody else holds.
    for (Tcl_Obj* word : words) Tcl_IncrRefCount(word);
    Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
    const int code = Tcl_EvalObjv(interp, static_cast<int>(words.size()), words.data(), TCL_EVAL_GLOBAL);
    // The reader must return a copy: restoring the state on the next line may free the object it
    // read.
    auto answer = read(code == TCL_OK ? Tcl_GetObjResult(interp) : nullptr);
    Tcl_RestoreInterpState(interp, saved);
    for (Tcl_Obj* word : words) Tcl_DecrRefCount(word);
    return answer;
}

}  // namespace

Tcl_Obj* TclWord(std::string_view utf8) { return Tcl_NewStringObj(utf8.data(), static_cast<int>(utf8.size())); }

Tcl_Obj* TclTextWord(std::u16string_view text) {
    static_assert(sizeof(Tcl_UniChar) == sizeof(char16_t), "Tcl keeps text in UTF-16 units");
    return Tcl_NewUnicodeObj(reinterpret_cast<const Tcl_UniChar*>(text.data()), static_cast<int>(text.size()));
}

std::optional<std::string> TclEval(Tcl_Interp* interp, const std::vector<Tcl_Obj*>& words) {
    return EvalAndRead(interp, words, [](Tcl_Obj* result) -> std::optional<std::string> {
        if (result == nullptr) return std::nullopt;
        int length = 0;
        const char* text = Tcl_GetStringFromObj(result, &length);
        return std::string(text, static_cast<size_t>(length));
    });
}

std::optional<std::string> TclEval(Tcl_Interp* interp, std::initializer_list<std::string_view> words) {
    std::vector<Tcl_Obj*> objects;
    for (std::string_view word : words) objects.push_back(TclWord(word));
    return TclEval(interp, objects);
}

std::optional<std::u16string> TclEvalText(Tcl_Interp* interp, const std::vector<Tcl_Obj*>& words) {
    return EvalAndRead(interp, words, [](Tcl_Obj* result) -> std::optional<std::u16string> {
        if (result == nullptr) return std::nullopt;
        int length = 0;
        const Tcl_UniChar* text = Tcl_GetUnicodeFromObj(result, &length);
        return std::u16string(reinterpret_cast<const char16_t*>(text), static_cast<size_t>(length));
    });
}

std::vector<int> TclIntegers(const std::optional<std::string>& result) {
    std::vector<int> values;
    if (!result) return values;
    std::istringstream words(*result);
    std::string word;
    while (words >> word) {
        // For "12px" stoi gives 12 and stops at the p; used is then 2, not 4, and the whole answer
        // is dropped. A word that is no number, or one too big for int, throws and ends the same
        // way, so callers check how many integers came back.
        size_t used = 0;
        try {
            values.push_back(std::stoi(word, &used));
        } catch (const std::exception&) {
            return {};
        }
        if (used != word.size()) return {};
    }
    return values;
}
