// FLAC export: libFLAC encodes a render with verify on at compression
// level 5, fed in blocks of 1,024 frames.
#pragma once

#include "platform/text16.h"

class ExportRender;

// Encodes the render into a new FLAC file at path, at the render's rate,
// channels and integer sample size (24 bits for a float render). An encoder
// that cannot be set up shows "ERROR: initializing encoder: " with libFLAC's
// status. False on any failure.
bool EncodeRenderAsFlac(ExportRender& render, const Text16* path);
