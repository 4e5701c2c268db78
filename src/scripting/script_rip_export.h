#pragma once
// `sonabelle.Rip.export`: writes a Rip or RipCut to a file, as a Rip file
// or as audio (WAVE, FLAC, Ogg Vorbis, MP3), and answers a status: 0
// written, 1 the target exists (nothing written), 2 no file name, 3 the
// writer failed, 4 a RipCut cannot be saved as a Rip file. Audio is always
// rendered from the whole Rip, whatever the view's time selection.

#include <string>
#include <string_view>

struct _object;
using PyObject = _object;

// A path's folder (up to and including its last '/'), name and extension
// (from the last '.' of the name, dot included), as SplitPath gives them.
struct ScriptPathParts {
    std::u16string folder;
    std::u16string name;
    std::u16string extension;
};
ScriptPathParts SplitScriptPath(std::u16string_view path);

// The method (self, args, keywords); a new int, or null with an error.
PyObject* ExportRipObject(PyObject* self, PyObject* args, PyObject* kwds);

// The export type codes the companion code names.
inline constexpr unsigned int kExportRip = 0;
inline constexpr unsigned int kExportWav16 = 100;
inline constexpr unsigned int kExportWav24 = 101;
inline constexpr unsigned int kExportWav32 = 102;
inline constexpr unsigned int kExportFlac16 = 200;
inline constexpr unsigned int kExportFlac24 = 201;
inline constexpr unsigned int kExportOgg = 300;
inline constexpr unsigned int kExportMp3 = 400;
