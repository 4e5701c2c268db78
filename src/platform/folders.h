// Where the program keeps its files, and the paths to them.
//
//   $XDG_DATA_HOME/Sonabelle/ (default ~/.local/share)   application-support base
//       Sonabelle Shared/                                   shared working folder
//           Saved/  RipWaves/  crash_check.log  ...
//   $XDG_DOCUMENTS_DIR/Sonabelle/ (default ~/Documents)     documents base
//       Rips/  RipLists/  RipScripts/
//
// The base folders are set once by InitBaseFolders before other threads
// start and only read afterwards; the path builders write into the caller's
// buffer of kPathCapacity units and may run on any thread. A null name gives
// the folder itself.
#pragma once

#include <cstdint>

#include "platform/file_error.h"
#include "platform/text16.h"

// Units of the name output of SplitPath, the terminator included.
inline constexpr int kPathNameCapacity = 256;

// Sets the executable folder and the application-support base from the
// running executable and the environment. Runs at program entry, before
// anything touches files (and again in tests that change the environment).
void InitBaseFolders();

// The platform folders, as Text16; false when the platform names none.
bool ExecutableFolder(Text16* folder, size_t capacity);  // the running executable's folder
bool ApplicationSupportFolder(Text16* folder);           // $XDG_DATA_HOME or ~/.local/share
bool DocumentsFolder(Text16* folder);                    // $XDG_DOCUMENTS_DIR or ~/Documents

// Path builders; each answers path.
Text16* ExecutableFolderPath(Text16* path, const Text16* name);  // executable folder, "/", name
Text16* ResourcePath(Text16* path, const Text16* name);          // resources folder, "/", name
Text16* SharedFolderPath(Text16* path, const Text16* name);      // "Sonabelle Shared" and name
Text16* SharedFilePath(Text16* path, const Text16* name);        // the same, for files
Text16* BackupFilePath(Text16* path);                            // shared "_BackupFile_"
Text16* ProjectRipPath(Text16* path);                            // shared "Project.rip"
Text16* RipWavesFolderPath(Text16* path, const Text16* name);    // shared "RipWaves" and name

// The two folders the program owns whole, as in the tree above; neither is
// created here.
Text16* ApplicationSupportBasePath(Text16* path);
Text16* DocumentsBasePath(Text16* path);

// The documents base and subPath in it; creates the documents base (only
// that folder) when it is missing.
Text16* DocumentsFolderPath(Text16* path, const Text16* subPath);
Text16* RipsFolderPath(Text16* path, const Text16* name);
Text16* RipListsFolderPath(Text16* path, const Text16* name);
Text16* RipScriptsFolderPath(Text16* path, const Text16* name);

// The Documents folder, "/" and the localized text of the identifier (at
// most 255 units), created when missing; false when there is no Documents
// folder. Gives the default folders of recordings ("MGS_RCmyrecordedmusic")
// and of RipScript saves ("MGS_SBmyripscripts").
bool LocalizedDocumentsFolder(Text16* path, const char* identifier);

// Creates one folder with permission bits 0755; a record without text when
// that fails (an existing folder included).
FileErrorPtr MakeFolder(const Text16* path);

// Creates the folder tree, those folders that are missing; with emptyFirst
// the shared working folder is deleted with all it holds first. Failures
// are silent: later opens in a missing folder report their own errors.
void CreateSharedFolders(bool emptyFirst);

// The crash marker "crash_check.log" in the shared folder: created at
// start-up, removed at a clean exit. Finding it at start-up means that the
// previous run did not end cleanly, which PreviousRunUnfinished tells.
void CreateCrashMarker();
void RemoveCrashMarker();
// Makes the marker again when something deleted it after CreateCrashMarker
// (emptying the shared folder does); the record of the previous run that
// CreateCrashMarker took stays as it was.
void RestoreCrashMarker();
bool PreviousRunUnfinished();

// Splits a path; every output is optional. drive: always empty. folder
// (kPathCapacity units): up to and including the last '/', empty without
// one. extension (kPathCapacity units): from the last '.' after the last
// '/', dot included, or empty. name (kPathNameCapacity units): what lies
// between.
void SplitPath(const Text16* path, Text16* drive, Text16* folder, Text16* name, Text16* extension);

// The last '.' of the last path component, or the terminating zero.
const Text16* PathExtension(const Text16* path);

// The file's modification time in the local time zone as the decimal number
// yyyyMMddHHmmss; 0 when the file cannot be examined.
uint64_t FileModificationStamp(const Text16* path);

// Hides the floating RipScript windows, then opens the file or folder in
// its default application (xdg-open), without waiting for it.
void OpenInDefaultApp(const Text16* path);
