/*
 * Connects the settings code to the modes and the time signature that the document keeps. The
 * installer puts plain functions into the shared hook table, and the two time signature functions
 * work directly on a track record, converting between its unsigned fields and the signed ones of
 * the setting.
 */
#include "document/platform_document_hooks.h"

#include "document/track_store.h"
#include "document/undo_modes.h"

namespace {

TrackRecord& TimeSignatureTrack()
{
  // A negative result means that no track is current; it must not reach the records as an index.
  const int32_t current = ResolveTrack(-1);
  return trackStore().records[current >= 0 ? current : 0];
}

}  // namespace

void SetCurrentTimeSignature(TimeSignatureSetting signature)
{
  TrackRecord& track = TimeSignatureTrack();
  track.timeSignatureNumerator = static_cast<uint16_t>(signature.numerator);
  track.timeSignatureDenominator = static_cast<uint16_t>(signature.denominator);
  track.timeSignatureType = signature.type;
}

TimeSignatureSetting CurrentTimeSignature()
{
  const TrackRecord& track = TimeSignatureTrack();
  TimeSignatureSetting signature;
  signature.numerator = static_cast<int16_t>(track.timeSignatureNumerator);
  signature.denominator = static_cast<int16_t>(track.timeSignatureDenominator);
  signature.type = track.timeSignatureType;
  return signature;
}

void InstallPlatformDocumentHooks()
{
  DocumentHooks& hooks = documentHooks();
  hooks.SetPlaybackMode = SetPlaybackMode;
  hooks.PlaybackMode = PlaybackMode;
  hooks.ResetScaleMode = ResetScaleMode;
  hooks.ScaleMode = ScaleMode;
  hooks.SetCurrentTimeSignature = SetCurrentTimeSignature;
  hooks.CurrentTimeSignature = CurrentTimeSignature;
}
