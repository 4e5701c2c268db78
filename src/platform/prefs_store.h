#pragma once
// The preference store: a flat set of keys, each holding a 32-bit integer or
// a string, kept per application, user and host.
//
// Every key is stored as the caller's name followed by a full stop ("Auto
// save period" is stored as "Auto save period."); section names are accepted
// but never become part of a key. A boolean is the string "True" or "False".
//
// On disk a store is one text file under $XDG_CONFIG_HOME/Sonabelle/ (default
// ~/.config/Sonabelle/), named after the store and the host, in UTF-8, one key
// per line:
//
//     "Auto save period." = 5
//     "Splash screen." = "True"
//
// A number is a decimal 32-bit integer; a string is quoted, with the escapes
// \" \\ \n \r \t. Lines starting with '#', blank lines and lines that do not
// read are skipped.
//
// A store file is read once and kept in memory; it is read again only when
// it changed on disk (another program wrote it), which reads notice by its
// identity, size and modification time. A write outside a section is
// committed at once; the writes inside a section (a settings group) are
// committed together when the section ends. A commit writes the whole
// file, what it holds on disk now with the new values over it, into a
// temporary file in the same folder, syncs it and renames it over the old
// one, so a reader (another program included) sees either the old or the
// new file, and a crash never leaves half a file.
//
// Reads look in the application's store, then in each added suite. Writes go
// to the application's store only. The store reports no errors: a missing or
// unreadable key gives the caller's default, a failed write is not noticed.
//
// Main thread only (the shared string buffer is not protected).

#include <cstdint>
#include <string>

#include "platform/text16.h"

// Units of a stored key, the terminator included; longer keys are cut.
inline constexpr int kPrefsKeyUnits = 256;
// Units of the shared buffer of PrefsReadString, the terminator included.
inline constexpr int kPrefsStringUnits = 512;

// The application's store.
inline constexpr char kApplicationPrefsStore[] = "Sonabelle";
// The store of the sibling scanning product; the start-up sequence adds it as
// a suite so that its keys are seen where ours has none.
inline constexpr char kSiblingPrefsSuite[] = "com.korvane.lumiscan";

// Whose store a call reaches: the current user's ($XDG_CONFIG_HOME), or the
// one every user shares (the first folder of $XDG_CONFIG_DIRS, default
// /etc/xdg). The program itself always passes CurrentUser.
enum class PrefsScope { CurrentUser, AnyUser };

// Starts (or, with null, ends) a group of settings. Always answers 1; the
// name is not used. Sections nest; when the outermost one ends, the writes
// made in it are committed, one rewrite of each store file they touched.
int PrefsBeginSection(const Text16* section);

// The stored string of the key, or the default (null: empty), in one shared
// buffer that keeps at most 511 units and stays valid until the next string
// read. A key holding a number reads as missing.
const Text16* PrefsReadString(const Text16* key, const Text16* defaultValue,
                              PrefsScope scope = PrefsScope::CurrentUser);
// Stores the string (null: empty).
void PrefsWriteString(const Text16* key, const Text16* value,
                      PrefsScope scope = PrefsScope::CurrentUser);

// The stored number of the key, or the default. A key holding a string reads
// as missing.
int32_t PrefsReadInt(const Text16* key, int32_t defaultValue,
                     PrefsScope scope = PrefsScope::CurrentUser);
void PrefsWriteInt(const Text16* key, int32_t value, PrefsScope scope = PrefsScope::CurrentUser);

// True exactly when the stored string equals "True" without regard to case
// or width; the default is read as "True" or "False". Uses the shared buffer
// of PrefsReadString.
bool PrefsReadBool(const Text16* key, bool defaultValue, PrefsScope scope = PrefsScope::CurrentUser);
// Stores "True" or "False".
void PrefsWriteBool(const Text16* key, bool value, PrefsScope scope = PrefsScope::CurrentUser);

// Adds a store whose keys reads see after the application's own. Adding the
// same suite again changes nothing.
void PrefsAddSuite(const char* suite);

// The file that holds the named store for the scope.
std::string PrefsStoreFilePath(const char* store, PrefsScope scope = PrefsScope::CurrentUser);

// The call that moves a rewritten store file over the old one: rename(2)
// unless replaced. Tests install a failing one to stop a write between its
// two steps; null puts rename(2) back.
using PrefsRenameFunction = int (*)(const char* from, const char* to);
void SetPrefsRenameFunction(PrefsRenameFunction rename);
