/*
 * Turns a script's export call into one written file and a small status number. The call resolves
 * the Rip to its loaded track and RipList entry, works out a target path from the given text or
 * the Rip's own name, and hands the track to the writer that fits the type code. Outcomes a script
 * is expected to handle come back as a number, while a missing Rip or a bad argument raises. Name
 * and existence are tested before the audio settings, so a call that fails both ways answers with
 * the status.
 */
#include <Python.h>

#include "scripting/script_rip_export.h"

#include <string>

#include "audio/bounce.h"
#include "audio/codec_export.h"
#include "document/rip_list.h"
#include "document/rip_saving.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "scripting/script_objects.h"
#include "scripting/script_rip.h"
#include "scripting/script_text.h"

namespace {

enum ExportStatus : long { kWritten = 0, kTargetExists = 1, kNoFileName = 2, kWriterFailed = 3, kRipCutAsRip = 4 };

// The extension a type gives a file name without one.
std::u16string_view ExtensionOfType(unsigned int type) {
    // The empty default is also the validity test for type codes: ExportRipObject refuses a type
    // that has no extension here, so a new format needs its case in this switch as well as in
    // WriteExport.
    switch (type) {
    case kExportRip: return u".rip";
    case kExportWav16:
    case kExportWav24:
    case kExportWav32: return u".wav";
    case kExportFlac16:
    case kExportFlac24: return u".flac";
    case kExportOgg: return u".ogg";
    case kExportMp3: return u".mp3";
    default: return u"";
    }
}

// The parts of an export's target: the path without its extension, the
// name part and the extension (empty when the text gives none).
struct ExportTarget {
    std::u16string base;
    std::u16string name;
    std::u16string extension;
};

// Where the export goes: an absolute `file` as it names it; otherwise the
// name (the folder part of a relative `file` is not used) beside the Rip's
// file, else in the Rips folder.
ExportTarget TargetOf(const std::u16string& text, bool fileGiven, uint32_t key) {
    ExportTarget target;
    std::u16string folder;
    if (fileGiven) {
        ScriptPathParts parts = SplitScriptPath(text);
        folder = std::move(parts.folder);
        target.name = std::move(parts.name);
        target.extension = std::move(parts.extension);
    } else {
        // A Rip's own name is not split, so a dot in it stays part of the name: a Rip called Take
        // 1.5 exported as WAV16 becomes Take 1.5.wav.
        target.name = text;
    }
    const std::u16string ripPath(Text16View(RipPathOfKey(key)));
    if (text.starts_with(u'/')) {
        target.base = folder + target.name;
    } else if (ripPath.starts_with(u'/')) {
        // The folder part ends with its slash, so the name can be appended directly: for a Rip at
        // /a/song.rip, the file text sub/take.wav gives the base /a/take.
        target.base = SplitScriptPath(ripPath).folder + target.name;
    } else {
        Text16 inRips[kPathCapacity];
        Text16 nameText[kPathNameCapacity];
        Text16CopyView(nameText, kPathNameCapacity, target.name);
        target.base = Text16View(RipsFolderPath(inRips, nameText));
    }
    return target;
}

PyObject* Status(long status) { return PyLong_FromLong(status); }

// Writes the track in the type's format; a writer's failure gives
// kWriterFailed.
long WriteExport(const Text16* path, unsigned int type, int32_t rate, int32_t channels, int32_t track, int32_t entry,
                 bool ripCut) {
    // The writers report success differently: SaveRipAs and BounceTrack answer true, the WVExport
    // functions answer 0.
    switch (type) {
    case kExportRip:
        if (ripCut) return kRipCutAsRip;
        return SaveRipAs(path, entry, 1) ? kWritten : kWriterFailed;
    case kExportWav16:
    case kExportWav24:
    case kExportWav32: {
        const int32_t bits = type == kExportWav16 ? 16 : type == kExportWav24 ? 24 : 32;
        return BounceTrack(path, rate, channels, bits, track, true) ? kWritten : kWriterFailed;
    }
    case kExportFlac16:
    case kExportFlac24:
        return WVExportFlac(path, rate, channels, type == kExportFlac16 ? 16 : 24, track, true) == 0 ? kWritten
                                                                                                     : kWriterFailed;
    case kExportOgg: return WVExportOggVorbis(path, rate, channels, 24, track, true) == 0 ? kWritten : kWriterFailed;
    default:  // kExportMp3
        // MP3 is written in stereo whatever channels says, at one of two rates: 22050 becomes
        // 44100, and 96000 becomes 48000.
        return WVExportMp3(path, rate <= 44100 ? 44100 : 48000, 2, 16, track, true) == 0 ? kWritten : kWriterFailed;
    }
}

}  // namespace

ScriptPathParts SplitScriptPath(std::u16string_view path) {
    Text16 whole[kPathCapacity];
    Text16 folder[kPathCapacity];
    Text16 name[kPathNameCapacity];
    Text16 extension[kPathCapacity];
    Text16CopyView(whole, kPathCapacity, path);
    SplitPath(whole, nullptr, folder, name, extension);
    return {std::u16string(Text16View(folder)), std::u16string(Text16View(name)), std::u16string(Text16View(extension))};
}

PyObject* ExportRipObject(PyObject* self, PyObject* args, PyObject* kwds) {
    // Loading comes first, because the lookup below and the audio writers work from rip->track,
    // which is not set for an unloaded Rip.
    if (!CheckRipObject(self, true, nullptr)) return nullptr;
    RipScriptObject* rip = RipObjectOf(self);
    int32_t entry = -1;
    int32_t ripCut = -1;
    FindRipListItemOfTrack(rip->track, &entry, &ripCut);
    if (entry < 0) return RaiseInternalError(PyExc_RuntimeError, "Rip not found");
    static const char* keywords[] = {"file", "type", "sample_rate", "channels", nullptr};
    PyObject* file = nullptr;
    unsigned int type = kExportRip;
    unsigned int rate = 48000;
    unsigned int channels = 2;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|UIII:export", const_cast<char**>(keywords), &file, &type, &rate,
                                     &channels)) {
        return nullptr;
    }
    const std::u16string text = file != nullptr ? TextOfScriptString(file) : std::u16string(Text16View(RipNameOfKey(rip->ripKey)));
    ExportTarget target = TargetOf(text, file != nullptr, rip->ripKey);
    if (target.name.empty()) return Status(kNoFileName);
    // Only a missing extension is filled in; one given by the script is kept even when it belongs
    // to another format. An unknown type adds nothing and is refused further down.
    if (target.extension.empty()) target.extension = ExtensionOfType(type);
    Text16 targetText[kPathCapacity];
    Text16CopyView(targetText, kPathCapacity, target.base + target.extension);
    if (FileExists(targetText)) return Status(kTargetExists);
    if (rate < 6000 || rate > 192000) {
        PyErr_SetString(PyExc_RuntimeError, "'sample_rate' must be a value between 6000 and 192000");
        return nullptr;
    }
    if (channels != 1 && channels != 2) {
        PyErr_SetString(PyExc_RuntimeError, "'channels' currently must be either 1 (for mono) or 2 (for stereo)");
        return nullptr;
    }
    if (ExtensionOfType(type).empty()) {
        PyErr_SetString(PyExc_RuntimeError,
                        "'type' must be one of RIP, WAV16, WAV24, WAV32, FLAC16, FLAC32, OGG32 or MP3");
        return nullptr;
    }
    // Rate and channels have passed their range tests, so the casts cannot change them; ripCut is
    // 0 or more when the track belongs to a RipCut.
    return Status(WriteExport(targetText, type, static_cast<int32_t>(rate), static_cast<int32_t>(channels), rip->track,
                              entry, ripCut >= 0));
}
