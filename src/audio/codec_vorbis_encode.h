// Ogg Vorbis export: libvorbis encodes a render at variable bit rate,
// quality 0.1, into an Ogg stream with a random serial number.
#pragma once

#include "platform/text16.h"

class ExportRender;

// Encodes the render into a new Ogg Vorbis file at path, at the render's rate
// and channels (put into Vorbis channel order); false on any failure.
bool EncodeRenderAsOggVorbis(ExportRender& render, const Text16* path);
