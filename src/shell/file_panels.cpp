/*
 * Runs the save and open panels and acts on what the user chose. Each panel lives through two
 * phases: a preparing call fills the dialog request at once, then a posted call runs the dialog
 * and passes its answer to the matching completion. FilePanelOpen is set at the end of the first
 * phase and cleared at the start of the completion, so a second panel is refused in between. Saves
 * resolve the final name and format before writing; opens go through the pending-file list. The
 * dialog and the work that follows are reached through filePanelCalls().
 */
#include "shell/file_panels.h"

#include <tcl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "audio/bounce.h"
#include "audio/codec_export.h"
#include "document/dropped_files.h"
#include "document/rip_list_commands.h"
#include "document/rip_saving.h"
#include "os/main_thread_posts.h"
#include "platform/alerts.h"
#include "platform/input.h"
#include "platform/messages.h"
#include "platform/panel_cursor.h"
#include "platform/scripting_hooks.h"
#include "platform/settings.h"
#include "shell/modal_window.h"
#include "shell/scripteditor_hooks.h"
#include "shell/tk_host.h"
#include "view/main_view.h"

namespace {

struct FileFormat {
    const char* extension;
    const char* labelId;
};

// The Rip save panel's formats, in the order of its type menu.
constexpr FileFormat kRipSaveFormats[] = {
    {"rip", "FILE_TYPE_RC"}, {"mp3", "FILE_TYPE_MP3"}, {"flac", "FILE_TYPE_FLAC"},
    {"ogg", "FILE_TYPE_OGG"}, {"wav", "FILE_TYPE_W"},
};
constexpr FileFormat kScriptSaveFormat = {"ripscript", "FILE_TYPE_RIPSCRIPT"};
// Formats that share a label must stand next to each other, as aif and aiff do: addFileFilter
// merges a format only into the filter added just before it.
constexpr FileFormat kAddFormats[] = {
    {"rip", "FILE_TYPE_RC"},   {"aif", "FILE_TYPE_AIFF"},  {"aiff", "FILE_TYPE_AIFF"}, {"mp3", "FILE_TYPE_MP3"},
    {"wav", "FILE_TYPE_W"},    {"flac", "FILE_TYPE_FLAC"}, {"ogg", "FILE_TYPE_OGG"},   {"oga", "FILE_TYPE_OGA"},
};
constexpr FileFormat kRipListFormat = {"riplist", "FILE_TYPE_RIPLIST"};

// The leading "::" makes these global Tcl variables, so the lambda in ChosenPaths, which has its
// own local scope, and the later separate calls see the same value.
constexpr const char* kTypeVariable = "::sonabelle_file_panel_type";
constexpr const char* kPathsVariable = "::sonabelle_file_panel_paths";

char16_t LowerAscii(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit; }

// Only the first argument is folded, so the second must already be lower case: u"MP3" matches
// "mp3". The size test comes first because std::equal reads as many characters of b as a has.
bool SameExtension(std::u16string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// The leaf's extension position: the index of its last '.', none without one.
std::optional<size_t> ExtensionDot(std::u16string_view path) {
    const size_t slash = path.rfind(u'/');
    const size_t leafStart = slash == std::u16string_view::npos ? 0 : slash + 1;
    const size_t dot = path.rfind(u'.');
    // A dot before the leaf belongs to a folder: in "/a.b/song" the dot is at 2 and the leaf
    // starts at 5, so there is no extension. A leaf that begins with its sole dot, such as ".rip",
    // counts as all extension.
    if (dot == std::u16string_view::npos || dot < leafStart) return std::nullopt;
    return dot;
}

std::u16string WithExtension(std::u16string_view stem, std::string_view extension) {
    std::u16string name(stem);
    name += u'.';
    name += Utf8ToU16(extension);
    return name;
}

// Keeps the closing slash, so "/a/b.rip" gives "/a/"; a path without a slash gives an empty
// folder.
std::u16string ParentFolder(std::u16string_view path) {
    const size_t slash = path.rfind(u'/');
    return slash == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, slash + 1));
}

// Cuts at the last dot of the leaf: "/a/take.1.rip" gives "take.1", and ".rip" gives an empty
// stem, which setFileSaveName takes as no name to offer.
std::u16string LeafStem(std::u16string_view path) {
    const size_t slash = path.rfind(u'/');
    std::u16string_view leaf = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = leaf.rfind(u'.');
    return std::u16string(dot == std::u16string_view::npos ? leaf : leaf.substr(0, dot));
}

void Remember(Text16* setting, std::u16string_view folder) { Text16CopyView(setting, kSettingPathUnits, folder); }

std::string LocalizedLabel(const char* labelId) {
    Text16 text[kText16Small];
    LoadLocalizedString(nullptr, labelId, text, kText16Small);
    return Text16ToUtf8(text);
}

bool WritableFolder(const Text16* folder) { return access(FileNameFromText16(folder).c_str(), W_OK) == 0; }

// A Tcl list of the words, quoted as Tcl needs.
std::string TclList(const std::vector<std::string>& words) {
    std::vector<const char*> pointers;
    // The pointers borrow from words, which must stay unchanged until the merge below is done.
    for (const std::string& word : words) pointers.push_back(word.c_str());
    // Tcl allocates the merged text and leaves it to the caller, hence the copy into a string
    // before Tcl_Free.
    char* merged = Tcl_Merge(static_cast<int>(pointers.size()), pointers.data());
    std::string list(merged);
    Tcl_Free(merged);
    return list;
}

std::string TkFileTypes(const std::vector<FileDialogFilter>& filters) {
    std::vector<std::string> entries;
    // Two levels of quoting: the patterns become one list, and that list is the second element
    // beside the label. A label with spaces therefore stays one element.
    for (const FileDialogFilter& filter : filters) entries.push_back(TclList({filter.label, TclList(filter.patterns)}));
    return TclList(entries);
}

// The chosen paths, read one by one so that names with spaces survive.
// Without -multiple Tk answers one name, not a list: it is made one.
std::vector<std::string> ChosenPaths(const std::vector<std::string>& options) {
    // The lambda receives the options as its args, expands them for tk_getOpenFile and answers the
    // number of paths. Its dict lookup needs the options to be name and value pairs that include
    // -multiple. Without the wrapping step, the single answer "/m/My Song.wav" would count as two
    // words.
    std::vector<std::string> words = {
        "apply", std::string("args {set paths [tk_getOpenFile {*}$args]; ") +
                     "if {![dict get $args -multiple] && $paths ne {}} {set paths [list $paths]}; set " +
                     kPathsVariable + " $paths; llength $paths}"};
    words.insert(words.end(), options.begin(), options.end());
    // A cancel leaves an empty list and so a count of 0; a call that gives no answer is counted as
    // 0 as well, and the loop below does not run.
    const int count = std::stoi(TkCall(words).value_or("0"));
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        paths.push_back(TkCall({"apply", "{name i} {lindex [set $name] $i}", kPathsVariable, std::to_string(i)})
                            .value_or(""));
    }
    TkCall({"unset", "-nocomplain", kPathsVariable});
    return paths;
}

// Tk asked before replacing the name the user confirmed; a name that the
// chosen type renamed is asked about here. True when it may be written.
bool MayWriteRenamed(const std::u16string& confirmed, const std::u16string& written) {
    // No question is needed when the name is the one Tk already asked about, or when no file is
    // found under the new one.
    if (written == confirmed || access(FileNameFromU16(written).c_str(), F_OK) != 0) return true;
    Text16 text[kText16Medium];
    LoadLocalizedString(nullptr, "MGS_SBreplacefile", text, kText16Medium);
    std::u16string question = std::u16string(Text16View(text)) + u"\n\n" + written;
    Text16 title[kText16Small];
    LoadLocalizedString(nullptr, "MGS_SBmessage", title, kText16Small);
    Text16 body[kPathCapacity + kText16Medium];
    Text16CopyView(body, std::size(body), question);
    // Any result other than Yes means the file is not written.
    return RunAlert(body, title, kAlertButtonsYesNo | kAlertIconQuestion) == kAlertResultYes;
}

// The window Tk's file dialog makes over its parent.
std::string TkFileDialogWindow(const std::string& parent) {
    // The main window "." is dropped from the prefix, since joining it as it stands would give
    // "..__tk_filedialog"; a parent ".a" gives ".a.__tk_filedialog".
    return (parent == "." ? std::string() : parent) + ".__tk_filedialog";
}

// Last step of both preparing methods. The flag goes up before the posted dialog runs, so a
// request arriving in between already finds a panel open.
void MarkShown() {
    SetArrowCursor();
    FilePanelOpen = true;
}

// Every completion, confirmed or cancelled, runs in the UI bracket and ends
// with the script windows shown again.
class CompletionFrame {
public:
    // Cleared before the completion does its work, so that work meets no open panel if it asks for
    // another one.
    CompletionFrame() { FilePanelOpen = false; }
    ~CompletionFrame() { platform::scriptingHooks().SetScriptWindowsShown(true, true); }
    CompletionFrame(const CompletionFrame&) = delete;
    CompletionFrame& operator=(const CompletionFrame&) = delete;

private:
    // As a member it is constructed before the constructor's body and destroyed after the
    // destructor's, so the script windows come back while the bracket is still held.
    UiCommandBracket bracket_;
};

// The interface's exports and bounces render the view's time selection
// when there is one.
template <auto Render>
auto SelectionRender(const Text16* path, int32_t rate, int32_t channels, int32_t bits, int32_t track) {
    // Taking the renderer as a template argument makes each instantiation a plain function without
    // the sixth parameter, which can be stored as a pointer in FilePanelCalls.
    return Render(path, rate, channels, bits, track, false);
}

}  // namespace

FilePanelCalls& filePanelCalls() {
    static FilePanelCalls calls{TkFileDialog,
                                ::SaveRipAs,
                                SelectionRender<::WVExportMp3>,
                                SelectionRender<::WVExportFlac>,
                                SelectionRender<::WVExportOggVorbis>,
                                SelectionRender<::BounceTrack>,
                                ::OpenPendingFilesRipListsFirst,
                                WritableFolder};
    return calls;
}

// Turns a request into Tk options, runs the dialog to its end and reads back the paths and the
// chosen type. An answer without paths means a cancel or a panel that was not shown.
FileDialogAnswer TkFileDialog(const FileDialogRequest& request) {
    FileDialogAnswer answer;
    // Stays the answer when the dialog is not run or when the label read back matches no filter.
    answer.chosenFilter = request.selectedFilter;
    // Once the program quits, a panel would hold the loop that has to return.
    if (request.filters.empty() || TkMainLoopQuitting()) return answer;
    // Destroying the dialog at a quit answers it as cancelled.
    TkDialogRun run(TkFileDialogWindow(request.parent));
    // Tk preselects the type whose label this variable holds and writes the user's choice back to
    // it, so it must be set before the dialog and read after. The index is clamped to the last
    // filter.
    TkCall({"set", kTypeVariable, request.filters[std::min(request.selectedFilter, request.filters.size() - 1)].label});
    std::vector<std::string> options = {"-parent",    request.parent, "-initialdir",   request.initialDir,
                                        "-filetypes", TkFileTypes(request.filters), "-typevariable", kTypeVariable};
    if (request.save) {
        options.insert(options.end(), {"-initialfile", request.initialFile, "-confirmoverwrite", "1"});
        // The command word goes in front here because TkCall gets the options directly; for
        // opening, the lambda in ChosenPaths names its own command.
        options.insert(options.begin(), "tk_getSaveFile");
        const std::string path = TkCall(options).value_or("");
        if (!path.empty()) answer.paths.push_back(path);
    } else {
        options.insert(options.end(), {"-multiple", request.multiple ? "1" : "0"});
        answer.paths = ChosenPaths(options);
    }
    const std::string chosen = TkCall({"set", kTypeVariable}).value_or("");
    // Tk reports the type by label, so it is mapped back to an index. Of two filters with the same
    // label the later one wins.
    for (size_t i = 0; i < request.filters.size(); ++i) {
        if (request.filters[i].label == chosen) answer.chosenFilter = i;
    }
    TkCall({"unset", "-nocomplain", kTypeVariable});
    return answer;
}

// Decides the final name and format. With "rip" offered and mp3 chosen, "/m/Song.rip" becomes
// "/m/Song.mp3", because the user left the offered extension alone. A typed "/m/Song.wav" keeps
// its name and selects wav whatever the menu says, "/m/Song" gets the chosen extension, and
// "/m/Song.txt" keeps its name but has no format.
ResolvedSaveName ResolveSaveName(std::u16string_view path, std::u16string_view offeredExtension,
                                 const std::vector<std::string>& extensions, size_t chosen) {
    const std::optional<size_t> dot = ExtensionDot(path);
    const std::string& chosenExtension = extensions.at(chosen);
    if (!dot) return {WithExtension(path, chosenExtension), chosen};
    const std::u16string_view extension = path.substr(*dot + 1);
    // Compared with case, unlike the loop below: a typed "Song.RIP" is not the offered "rip", so
    // it keeps its spelling and is matched as a format the user named.
    if (extension == offeredExtension) return {WithExtension(path.substr(0, *dot), chosenExtension), chosen};
    for (size_t i = 0; i < extensions.size(); ++i) {
        if (SameExtension(extension, extensions[i])) return {std::u16string(path), i};
    }
    return {std::u16string(path), std::nullopt};
}

// Takes the name from the Rip, or from the script editor when a RipScript id is given, and swaps
// its extension: "Take 1.wav" is offered as "Take 1.rip". With a null or empty name nothing is
// offered and the dialog's name field is left as it was.
void KVSavePanelWrapper::setFileSaveName(int32_t ripscriptId, const Text16* ripName) {
    const bool forRip = ripscriptId == kNoRipScriptId;
    const std::u16string source = forRip ? std::u16string(ripName == nullptr ? u"" : Text16View(ripName))
                                         : shellScriptEditorHooks().ScriptExportDefaultName(ripscriptId);
    const std::u16string stem = LeafStem(source);
    if (stem.empty()) return;
    offeredName_ = WithExtension(stem, forRip ? "rip" : kScriptSaveFormat.extension);
    request_.initialFile = FileNameFromU16(offeredName_);
}

// Fills two lists that count differently: fileTypes_ gets one entry per extension, the filters one
// per label. The save panel uses one index for both, so its formats need labels that differ; in
// the open panel aif and aiff share a filter.
void KVSavePanelWrapper::addFileFilter(const char* extension, const char* labelId) {
    fileTypes_.push_back(extension);
    const std::string label = LocalizedLabel(labelId);
    std::string upper(extension);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
    // Tk compares the patterns with case on Linux; extensions are meant without.
    const std::vector<std::string> patterns = {std::string(".") + extension, "." + upper};
    if (!request_.filters.empty() && request_.filters.back().label == label) {
        auto& last = request_.filters.back().patterns;
        last.insert(last.end(), patterns.begin(), patterns.end());
    } else {
        request_.filters.push_back({label, patterns});
    }
}

// Needs the formats added and the name offered first: the index must lie within fileTypes_, and
// without a name only the filter is selected. Index 2 of the Rip formats turns "Song.rip" into
// "Song.flac", so the name agrees with the type shown.
void KVSavePanelWrapper::selectFormat(size_t index) {
    request_.selectedFilter = index;
    if (offeredName_.empty()) return;
    const std::optional<size_t> dot = ExtensionDot(offeredName_);
    offeredName_ = WithExtension(std::u16string_view(offeredName_).substr(0, dot.value_or(offeredName_.size())),
                                 fileTypes_.at(index));
    request_.initialFile = FileNameFromU16(offeredName_);
}

void KVSavePanelWrapper::fileSaveAs(int32_t kind, int32_t mixesPaneTrack, bool exporting, int32_t ripscriptId,
                                    const Text16* defaultName) {
    if (FilePanelOpen) return;
    platform::scriptingHooks().SetScriptWindowsShown(false, true);
    // Kept in the object because the dialog runs at a later turn, when the caller's arguments are
    // gone.
    mixesPaneTrack_ = mixesPaneTrack;
    exporting_ = exporting;
    ripscriptId_ = ripscriptId;
    request_.save = true;
    request_.parent = DialogParentWindow();
    setFileSaveName(ripscriptId, defaultName);
    const bool forScript = ripscriptId != kNoRipScriptId;
    // The Rip folder is used for just one case, kSaveRipPanelKind without a script; any other kind
    // starts in the script folder.
    request_.initialDir = FileNameFromText16(forScript || kind != kSaveRipPanelKind ? RipScriptSaveDirectory
                                                                                   : RipSaveDirectory);
    fileTypes_.clear();
    if (forScript) {
        addFileFilter(kScriptSaveFormat.extension, kScriptSaveFormat.labelId);
        resultKind_ = kScriptSaveResultKind;
    } else {
        for (const FileFormat& format : kRipSaveFormats) addFileFilter(format.extension, format.labelId);
        resultKind_ = kRipSaveResultKind;
    }
    // The remembered index comes from the settings and is clamped to the formats that exist: 9
    // would select 4, the wav entry.
    selectFormat(forScript ? 0 : std::min<size_t>(RipSaveFormatIndex, fileTypes_.size() - 1));
    MarkShown();
}

// Ends the save panel: resolves the name, asks about replacing where Tk could not, remembers the
// folder and calls the writer. A cancel does nothing beyond the frame.
void KVSavePanelWrapper::saveCompleted(const FileDialogAnswer& answer) {
    CompletionFrame frame;
    if (!answer.paths.empty()) {
        const std::u16string chosen = FileNameToU16(answer.paths.front());
        const std::optional<size_t> offeredDot = ExtensionDot(offeredName_);
        // A view into offeredName_, which must not change until ResolveSaveName has returned. It
        // is empty when no name was offered.
        const std::u16string_view offeredExtension =
            offeredDot ? std::u16string_view(offeredName_).substr(*offeredDot + 1) : std::u16string_view();
        const size_t chosenFormat = std::min(answer.chosenFilter, fileTypes_.size() - 1);
        const ResolvedSaveName name = ResolveSaveName(chosen, offeredExtension, fileTypes_, chosenFormat);
        Text16 path[kPathCapacity];
        Text16CopyView(path, kPathCapacity, name.path);
        FilePanelCalls& calls = filePanelCalls();
        // A script is exported before the format is looked at, so an extension other than
        // ripscript is accepted as typed.
        if (resultKind_ == kScriptSaveResultKind) {
            Remember(RipScriptSaveDirectory, ParentFolder(name.path));
            shellScriptEditorHooks().ExportRipScript(path, ripscriptId_);
        } else if (!name.format) {
            // Nothing is written for a type the panel cannot write: say so
            // rather than leave the user believing it was saved.
            ShowMessageById(0, "MGS_SaveTypeNotWritten");
        } else if (MayWriteRenamed(chosen, name.path)) {
            // Settings change once the write is going ahead; refusing the replacement leaves the
            // remembered folder and type alone.
            Remember(RipSaveDirectory, ParentFolder(name.path));
            // This stores the type menu's choice, while the writer below follows the resolved
            // format. With mp3 in the menu and "Song.wav" typed, a wav is written and mp3 is
            // offered next time.
            RipSaveFormatIndex = static_cast<uint8_t>(chosenFormat);
            const std::string& extension = fileTypes_[*name.format];
            if (extension == "rip") calls.SaveRipAs(path, mixesPaneTrack_, exporting_ ? 1 : 0);
            if (extension == "mp3") calls.ExportMp3(path, 0, 0, 0, -1);
            if (extension == "flac") calls.ExportFlac(path, 0, 0, 0, -1);
            if (extension == "ogg") calls.ExportOggVorbis(path, 0, 0, 0, -1);
            if (extension == "wav") calls.BounceTrack(path, 0, 0, 0, -1);
        }
    }
}

void KVSavePanelWrapper::fileOpen(int32_t kind, const Text16* defaultFolder) {
    if (FilePanelOpen) return;
    platform::scriptingHooks().SetScriptWindowsShown(false, true);
    openKind_ = kind;
    request_.save = false;
    request_.parent = DialogParentWindow();
    request_.initialDir = FileNameFromText16(defaultFolder != nullptr ? defaultFolder : OpenDirectory);
    // A RipList is opened singly; the Rip and audio kinds allow several files in one go.
    request_.multiple = kind != kOpenRipListPanelKind;
    fileTypes_.clear();
    if (kind == kOpenRipListPanelKind) {
        addFileFilter(kRipListFormat.extension, kRipListFormat.labelId);
    } else {
        for (const FileFormat& format : kAddFormats) addFileFilter(format.extension, format.labelId);
        // Tk shows one filter at a time: the first holds every type at once.
        FileDialogFilter all{LocalizedLabel("FILE_TYPE_OPENABLE"), {}};
        for (const FileDialogFilter& filter : request_.filters) {
            all.patterns.insert(all.patterns.end(), filter.patterns.begin(), filter.patterns.end());
        }
        // Inserted after the loop, so the combined filter is not fed its own patterns. From here
        // filter positions no longer match fileTypes_, which is harmless since openCompleted uses
        // neither.
        request_.filters.insert(request_.filters.begin(), std::move(all));
    }
    MarkShown();
}

void KVSavePanelWrapper::openCompleted(const FileDialogAnswer& answer) {
    CompletionFrame frame;
    if (!answer.paths.empty()) {
        // Drops whatever was still waiting, so that the opening below handles this choice alone. A
        // cancel does not get here and leaves the list as it is.
        ClearPendingFiles();
        Text16 path[kPathCapacity];
        if (openKind_ == kAddRipPanelKind) {
            // The first path stands for all, as the files of one dialog answer share a folder.
            const std::u16string folder = ParentFolder(FileNameToU16(answer.paths.front()));
            Remember(OpenDirectory, folder);
            Text16CopyView(path, kPathCapacity, folder);
            // Saving follows to the folder just opened from if it can be written to; otherwise, as
            // with a read-only disc, the previous save folder stays.
            if (filePanelCalls().FolderWritable(path)) Remember(RipSaveDirectory, folder);
        }
        for (const std::string& chosen : answer.paths) {
            bool added = false;
            bool full = false;
            AddPendingFile(Text16FromFileName(path, kPathCapacity, chosen), &added, &full);
            // Once the list is full the remaining choices are skipped, and those that fitted are
            // still opened.
            if (full) break;
        }
        // Counted from the list and not from the answer: if three files were chosen and one ended
        // up in the list, this is false.
        PendingFiles.multiFile = PendingFiles.files.size() > 1;
        CancelMouseTracking();
        if (!PendingFiles.files.empty()) filePanelCalls().OpenPendingFiles();
        // Reset after the opening, so a value set during it does not survive; it is reset even
        // when the list stayed empty.
        playOnButtonUp = false;
    }
}

void RunSavePanel(int32_t kind, int32_t mixesPaneTrack, bool exporting, int32_t ripscriptId,
                  const Text16* defaultName) {
    // fileSaveAs makes the same test but cannot stop the post below; without this one, a second
    // request would run a dialog from an unprepared object.
    if (FilePanelOpen) return;
    auto panel = std::make_shared<KVSavePanelWrapper>();
    panel->fileSaveAs(kind, mixesPaneTrack, exporting, ripscriptId, defaultName);
    // The captured shared pointer keeps the panel alive until the posted call has finished.
    // RunDialog returns before saveCompleted begins, so FilePanelOpen stays set for as long as the
    // dialog shows. The default name was already copied into the request, so the caller's buffer
    // may go.
    PostToMainThread([panel] { panel->saveCompleted(filePanelCalls().RunDialog(panel->Request())); });
}

void RunFileOpenPanel(int32_t kind, const Text16* defaultFolder) {
    if (FilePanelOpen) return;
    auto panel = std::make_shared<KVSavePanelWrapper>();
    panel->fileOpen(kind, defaultFolder);
    // Same shape as the save panel: the folder text was converted during fileOpen, and the
    // captured pointer owns the request while the dialog reads it.
    PostToMainThread([panel] { panel->openCompleted(filePanelCalls().RunDialog(panel->Request())); });
}
