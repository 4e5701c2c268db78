// The engine's shared locks: process-wide recursive mutexes that the
// document, audio, analysis and interface tasks share. CreateEngineLocks
// makes them, in one fixed order, at engine start-up before any task that
// takes them exists; they live until the process ends.
//
// Locks that belong to one unit alone (mouse tracking, text conversion, the
// track working-file names, the capture buffer) are made by their owners on
// first use and are not listed here.
#pragma once

#include <array>
#include <cstddef>

#include "platform/locks.h"

// Building notes from the analysis output, and the joining of section
// results by the analysis workers.
extern MutexHandle NoteBuildLock;
// The growing-file reader of a recording, and recording start and stop;
// taken before the AudioFileLock.
extern MutexHandle WaveReaderLock;
// The raw track audio files and the wave file being read.
extern MutexHandle AudioFileLock;
// The playback object's queue, state and range against its fill callback.
extern MutexHandle PlaybackObjectLock;
// Creation, deletion and queries of the single playback object.
extern MutexHandle PlaybackLock;
// Each render step of the playback fill callback.
extern MutexHandle PlaybackRenderLock;
// The cache of rendered note images and per-note drawing data; note-wide
// passes take it together with the DocumentLock.
extern MutexHandle NoteImageLock;
// The timeline's rendered and drawn positions; taken last, only while they
// are read or written.
extern MutexHandle TimelinePositionLock;
// The timeline's lanes, their blocks and durations and the totals.
extern MutexHandle TimelineLock;
// The progress message over the view.
extern MutexHandle ProgressLock;
// The analysis engine's main pass.
extern MutexHandle MainPassLock;
// The analysis worker slots.
extern MutexHandle WorkerSlotLock;
// The block hand-over list between analysis workers.
extern MutexHandle HandOverListLock;
// The analysis sections.
extern MutexHandle SectionLock;

// The DocumentLock, the RipListStateLock and the RipListLock are declared in
// platform/locks.h. The RipListStateLock is also the drawing lock: the
// view's redraw gate, the end of a progress message, pane layout changes and
// the quit flag take it.
//
// Lock order. A thread that holds one of these locks waits only for locks
// after it in this list, never for one before it:
//   RipListStateLock, DocumentLock, RipListLock, the Ripper queue's file lock.
// So code that holds the RipListLock never waits for the DocumentLock: work
// that changes the RipList and the document together takes the DocumentLock
// first (document/rip_list.h, RipListDocumentHold), and the main task hands
// its document holds back before it waits for the RipListStateLock
// (StashThreadLocks).
//
// The interpreter lock comes after the DocumentLock and the RipList locks: no
// thread waits for the DocumentLock or a RipList lock while it holds the
// interpreter lock, since a thread that holds them may take the interpreter
// lock for a script notification. The stash gives the interpreter lock up
// with the document holds and takes it back after them;
// LockMutexWithoutInterpreter gives it up for any other such wait.
//
// Playback: DocumentLock, PlaybackLock, PlaybackObjectLock, then
// PlaybackRenderLock. Changes of note storage (the track store's note arrays
// and tracks, a harmonic record's arrays) hold the PlaybackRenderLock, taken
// after the DocumentLock. The playback fill, on the audio queue's feeder
// thread, holds the PlaybackObjectLock (tried every 10 ms) and only tries the
// PlaybackRenderLock and, for the timeline, the DocumentLock once each: a busy
// lock gives a silent buffer, so the fill never waits for an edit.

inline constexpr size_t kEngineLockCount = 17;

// Every engine lock in the order of creation.
const std::array<MutexHandle*, kEngineLockCount>& EngineLocks();

// Creates the mutex of each engine lock whose slot is still empty, in the
// order of EngineLocks(); slots that already hold a mutex stay as they are,
// so a second call creates nothing. Runs on the main thread before any task
// that uses the locks starts; it takes no lock itself.
void CreateEngineLocks();
