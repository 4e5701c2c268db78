// Files dropped on a Tk window, through the tkdnd extension (XDND). The
// frame becomes a drop target for file names; a drag that offers them is
// answered "copy", any other is refused. The dropped names are cleaned
// before they reach the handler: entries that are not local file paths are
// left out, and names that tkdnd garbled are repaired (below). Without
// tkdnd drops are unavailable and nothing else changes.
//
// Main thread only (Tk's thread).
#pragma once

#include <optional>
#include <string>
#include <vector>

struct Tcl_Interp;

// Receives the local paths (UTF-8) of one drop.
using DroppedFilesHandler = void (*)(const std::vector<std::string>& paths);

// Makes the Tk window framePath, and its toplevel, drop targets for file
// names, whose drops go to handler; false when tkdnd cannot be loaded.
bool RegisterFileDrops(Tcl_Interp* interp, const char* framePath, DroppedFilesHandler handler);

// Whether a drag's offered types include file names.
bool OffersFileNames(const std::vector<std::string>& types);

// The local path of one entry of a drop as tkdnd hands it (a "file://"
// address with the scheme taken off and its escapes decoded), or nothing for
// an entry that is not a local file: another scheme, a relative name, a host
// other than "localhost".
std::optional<std::string> LocalPathOfDroppedEntry(const std::string& entry);

// tkdnd decodes an address's percent escapes byte by byte into characters,
// so that "caf%C3%A9" arrives as "cafÃ©". A name whose characters all lie
// below U+0100 and whose bytes form valid UTF-8 is decoded as UTF-8; any
// other name is kept as it is.
std::string RepairDroppedName(const std::string& name);

// The drop's entries cleaned as above, in order.
std::vector<std::string> LocalPathsOfDrop(const std::vector<std::string>& entries);
