// Open files of the file layer: a stdio stream by Text16 path, optionally
// fronted by a large memory buffer of its own, with block reads and writes,
// positions and sizes in 64-bit offsets.
//
// Write failures are sticky: the first failed write (or flush) marks the
// stream, later writes are dropped, and CloseFile answers an error, so a
// save that ran into a full disk is never taken for a good one.
//
// Every file is opened close-on-exec: programs this one starts never inherit
// it.
//
// Each stream belongs to one thread at a time; different streams may be used
// from any threads at once (every buffer belongs to its own stream).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_error.h"
#include "platform/text16.h"

// Mode codes of OpenFileByMode.
using FileOpenMode = int32_t;
inline constexpr FileOpenMode kFileModeRead = 64;     // "rb"
inline constexpr FileOpenMode kFileModeWrite = 128;   // "wb": create or truncate
inline constexpr FileOpenMode kFileModeAppend = 192;  // "ab+": append and read
inline constexpr FileOpenMode kFileModeUpdate = 240;  // "rb+": update an existing file

// Buffer sizes of the large structured files.
inline constexpr uint32_t kFileBuffer16MiB = 16u << 20;
inline constexpr uint32_t kFileBuffer32MiB = 32u << 20;

// At most this many streams carry a buffer at once; further opens that ask
// for one get an unbuffered stream, which behaves the same, only slower.
inline constexpr int kMaxFileBuffers = 8;

struct FileStream;

// Opens path in the given mode; null for an unknown mode code (silently) or
// when the open fails, which with report set shows "ER_noopen_" followed by
// the path. A non-zero buffer size puts a buffer of that many bytes in front
// of the stream (read mode fills it at once).
FileStream* OpenFileByMode(const Text16* path, FileOpenMode mode, bool report,
                           uint32_t bufferSize);

// Opens path with a stdio mode string given as Text16 ("rb", "wb", ...);
// unbuffered. Null when the open fails.
FileStream* WideFopen(const Text16* path, const Text16* mode);

// Shows "ER_noopen_" followed by the path, as a failed open with report set
// does.
void ReportOpenFailure(const Text16* path);

// Writes out the buffer, flushes and syncs written data to the disk and
// closes the stream, which is freed in every case. "ER_nobytesstored" when
// any write of the stream failed, "ER_noclose" when the close failed.
FileErrorPtr CloseFile(FileStream* stream);

// True once a write, flush or write-out of the stream has failed.
bool FileWriteFailed(const FileStream* stream);

// Reads n bytes; answers how many of them were not there (0 when all were).
size_t FileRead(FileStream* stream, void* destination, size_t n);

// Writes n bytes; in append mode at the end of the file, wherever the
// position was. A failure (now or earlier on this stream) answers a record:
// "ER_nobytesstored" when writing out the buffer failed, no text when the
// stream refused the bytes (at once on a stream opened for reading only,
// buffered or not).
FileErrorPtr FileWrite(FileStream* stream, const void* source, size_t n);

// The next byte, 0..255, or -1 at the end of the file.
int FileReadByte(FileStream* stream);

// Reads and drops n bytes; answers how many of them were not there.
size_t FileSkipBytes(FileStream* stream, size_t n);

// Moves to offset bytes from the start. Waiting bytes are written out first;
// a target inside the read buffer moves within it. "ER_noseek" on failure.
FileErrorPtr FileSeek(FileStream* stream, int64_t offset);

// The position of the next byte read or written, buffer included.
int64_t FileTell(FileStream* stream);

// The size of the file, waiting bytes included; -1 when it is not a
// regular file or cannot be queried.
int64_t FileSize(FileStream* stream);

// True when the last read ran into the end of the file and no unread byte
// is left in the buffer.
bool FileAtEnd(FileStream* stream);
