#pragma once
// Rip files (".rip"; old ".kws" projects share the layout): one Rip and its
// RipCuts, each track with its notes and their analysed content, bar grid,
// loop markers, name, timing, wave format, instruments and note groups,
// followed by a short document trailer. The same layout with the magic
// "Backup" is the track snapshot of an undo step; its notes are stored
// slot-only (note ids instead of harmonic data).
//
// Saving never loses a good file: the new contents go to a temporary file
// in the same folder, which replaces the file by a rename only when every
// byte reached the disk. Opening never leaves half a document behind: the
// whole file is read and checked before any track of the store changes.
//
// Both run on the task that calls them, normally the main task, holding the
// DocumentLock for the whole operation except in the modes noted below,
// whose callers hold it.

#include <cstdint>

#include "platform/text16.h"

// Writes the Rip held by track (with its RipCuts, unless snapshot) to path.
// quiet: no progress, no messages, none of the bookkeeping after the save.
// asBackup: the magic "Backup" (notes slot-only). snapshot (the undo store):
// no temporary file, no DocumentLock, no RipCuts, no messages, and track -1
// means the current track. Without snapshot, track -1 writes every track of
// the store and makes path the document's path. keepEntryPath: the current
// RipList entry keeps its path (exporting). False when the engine is busy or
// the file could not be written completely (the previous file is then left
// as it was and, unless quiet or snapshot, the user is told).
bool SaveRipFile(const Text16* path, bool quiet, bool asBackup, bool snapshot, int32_t track, bool keepEntryPath);

// The Ripper's save of the Rip it made in track: the same layout through a
// 1 MiB buffer, without busy test, progress, RipList or bookkeeping; a
// directory entry holds start key 0, end key 0x10000 for a track whose flag
// bit 7 is clear (else 0) and tag mask 0. Only the free-space message and
// the file layer's open error are shown.
bool SaveRipperRipFile(const Text16* path, int32_t track);

// Reads a Rip file; answers the index of the first track read, -1 on
// failure (the store is then as it was), 0 in info mode.
// expectBackup: only "Backup" files are accepted. keepWorkingFiles: the
// tracks keep their working files and the window title is left alone.
// slotOnly (undo restore): no DocumentLock, no backup offer; without a
// target or firstFreeSlots the current track is the target. firstFreeSlots:
// each track goes into the first free slot. infoEntry >= 0: info mode,
// which reads only the directory into that RipList entry and its RipCuts
// and never asks or shows anything. targetTrack >= 0: the file's one track
// is read into that track. keepIds: notes keep the note ids of the file.
// A "%s.rip_backup" beside the file is offered on the main task outside info
// and slot-only modes, and deleted after a successful load there.
int32_t OpenRipFile(const Text16* path, bool expectBackup, bool keepWorkingFiles, bool slotOnly, bool firstFreeSlots,
                    int32_t infoEntry, int32_t targetTrack, bool keepIds);
