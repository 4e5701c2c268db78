#pragma once
// The save and open panels: Tk's tk_getSaveFile and tk_getOpenFile over the
// main window. The save panel saves or exports the Rip of a RipList entry
// (as a Rip file, MP3, FLAC, Ogg Vorbis or WAVE) or exports a RipScript as a
// package; the open panel adds Rips and audio files or opens a RipList.
// A panel fills in the folder and the name, offers the formats, remembers
// the folders chosen and hands the confirmed path to the operation that
// writes or opens it. One panel at a time (FilePanelOpen).
//
// Tk's dialogs give no call while the user changes the file type, so the
// chosen type renames the offered name when the panel opens and when it is
// confirmed (ResolveSaveName), not while it is shown.
//
// Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text16.h"

// The result kinds of a save panel: a RipScript package, or a Rip format.
inline constexpr int32_t kScriptSaveResultKind = 7;
inline constexpr int32_t kRipSaveResultKind = 4;

// What a panel asks of Tk's dialog. File names are UTF-8 (the file
// system's bytes as Tk hands them).
struct FileDialogFilter {
    std::string label;                  // the localized text; Tk adds the patterns
    std::vector<std::string> patterns;  // ".mp3", ".MP3", ...
};
struct FileDialogRequest {
    bool save = false;  // tk_getSaveFile, else tk_getOpenFile
    std::string parent;
    std::string initialDir;
    std::string initialFile;  // save only
    std::vector<FileDialogFilter> filters;
    size_t selectedFilter = 0;
    bool multiple = false;  // open only
};
// The user's answer: no paths when cancelled.
struct FileDialogAnswer {
    std::vector<std::string> paths;
    size_t chosenFilter = 0;
};

// What the panels call: the dialog runner (Tk's dialogs by default), the
// writers, the opener of the pending files and the probe of a folder's
// writability. Tests stand scripted ones in.
struct FilePanelCalls {
    FileDialogAnswer (*RunDialog)(const FileDialogRequest& request);
    bool (*SaveRipAs)(const Text16* path, int32_t index, int32_t exportFormat);
    int (*ExportMp3)(const Text16* path, int32_t rate, int32_t channels, int32_t bits, int32_t track);
    int (*ExportFlac)(const Text16* path, int32_t rate, int32_t channels, int32_t bits, int32_t track);
    int (*ExportOggVorbis)(const Text16* path, int32_t rate, int32_t channels, int32_t bits, int32_t track);
    bool (*BounceTrack)(const Text16* path, int32_t rate, int32_t channels, int32_t bits, int32_t track);
    void (*OpenPendingFiles)();
    bool (*FolderWritable)(const Text16* folder);
};
FilePanelCalls& filePanelCalls();

// Tk's dialogs: tk_getSaveFile (asking before replacing a file) or
// tk_getOpenFile, parented and filtered as the request says. A quit of the
// main loop ends a waiting dialog as cancelled; once it was asked for, the
// answer is cancelled without a dialog.
FileDialogAnswer TkFileDialog(const FileDialogRequest& request);

// A confirmed save name and the format it is written in: the index into the
// panel's extensions, none when the name is refused.
struct ResolvedSaveName {
    std::u16string path;
    std::optional<size_t> format;
};
// The rule of a confirmed save name. An extension (compared without case)
// that is one of the panel's decides the format; a name that still carries
// the extension it was offered with follows the chosen type instead (its
// extension replaced); a name without an extension gets the chosen type's;
// any other extension is refused.
ResolvedSaveName ResolveSaveName(std::u16string_view path, std::u16string_view offeredExtension,
                                 const std::vector<std::string>& extensions, size_t chosen);

// One panel, made per request and living until its completion has run.
class KVSavePanelWrapper {
public:
    // The save panel of a kind (kSaveRipPanelKind, or -1 with a RipScript
    // id) for the entry index given as the mixes-pane track; defaultName is
    // the Rip name to offer (null for a RipScript export, whose name comes
    // from the script editor).
    void fileSaveAs(int32_t kind, int32_t mixesPaneTrack, bool exporting, int32_t ripscriptId,
                    const Text16* defaultName);
    // The open panel of a kind (kAddRipPanelKind or kOpenRipListPanelKind)
    // starting in the folder (null: OpenDirectory).
    void fileOpen(int32_t kind, const Text16* defaultFolder);

    // The name offered: the leaf of the Rip name with ".rip" (no RipScript
    // id), else of the script editor's export name with ".ripscript"; an
    // empty result leaves the name as it is.
    void setFileSaveName(int32_t ripscriptId, const Text16* ripName);
    // Adds an extension and its label's localized text as the next format.
    void addFileFilter(const char* extension, const char* labelId);
    // Selects a format: the offered name takes its extension.
    void selectFormat(size_t index);

    void saveCompleted(const FileDialogAnswer& answer);
    void openCompleted(const FileDialogAnswer& answer);

    const FileDialogRequest& Request() const { return request_; }

private:
    FileDialogRequest request_;
    std::vector<std::string> fileTypes_;
    std::u16string offeredName_;
    int32_t resultKind_ = kRipSaveResultKind;
    int32_t openKind_ = 0;
    int32_t mixesPaneTrack_ = -1;
    bool exporting_ = false;
    int32_t ripscriptId_ = 0;
};

// The platform's panel hooks: each makes a wrapper and shows its panel at
// the next turn of the loop; refused while a panel is open.
void RunSavePanel(int32_t kind, int32_t mixesPaneTrack, bool exporting, int32_t ripscriptId,
                  const Text16* defaultName);
void RunFileOpenPanel(int32_t kind, const Text16* defaultFolder);
