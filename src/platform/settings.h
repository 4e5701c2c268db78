// The user settings: process-wide variables with compiled-in start values,
// read once from the preference store in the start-up sequence, changed by
// the program while it runs and written back at exit.
//
// Four groups, each read and written as one: the application's and the
// engine's "General settings" and "Global settings" (the group names are not
// part of the stored keys). Start-up reads ReadAppGeneralSettings,
// ReadGeneralSettings, ReadAppGlobalSettings, ReadGlobalSettings in this
// order; exit writes WriteAppGlobalSettings, WriteAppGeneralSettings,
// WriteGlobalSettings, WriteGeneralSettings. The update check also calls
// WriteAppGlobalSettings as soon as it stored a new LatestUpdateCheckVersion.
//
// Main thread only. The Ripper neither reads nor writes these settings.
#pragma once

#include <cstdint>

#include "platform/text16.h"

// Units of a folder or file setting, the terminator included.
inline constexpr int kSettingPathUnits = 1024;
// Entries of the recent-file list.
inline constexpr int kRecentFileSlots = 5;
// Units of LatestUpdateCheckVersion and of DefaultInstrumentName, the
// terminator included.
inline constexpr int kUpdateVersionUnits = 32;
inline constexpr int kDefaultInstrumentUnits = 128;

// ---- Application, "General settings" -------------------------------------

extern int32_t OutputDragMode;      // 0: a drag on empty space follows the pointer; else rubber band
extern bool SplashScreen;
extern bool PlaybackSystems;
extern bool UseLumiscanKeypad;
extern int32_t AutoSavePeriod;      // minutes between automatic saves, at least 1

// ---- Application, "Global settings" --------------------------------------

extern int32_t DetailWidth, DetailHeight;
extern int32_t RhythmErrorsWidth, RhythmErrorsHeight;
extern bool TranslucentWindows;
extern int32_t OpenFilter, SaveFilter;                 // file-type filters of the open and save panels
extern Text16 OpenDirectory[kSettingPathUnits];        // folder of the open panel
extern Text16 SaveDirectory[kSettingPathUnits];        // folder of the save panel
extern bool PrintGuitarTabRhythm;
extern Text16 WebBrowserFile[kSettingPathUnits];
extern int32_t ScanningPreviewAreaLeft, ScanningPreviewAreaRight;
extern int32_t ScanningPreviewAreaTop, ScanningPreviewAreaBottom;
extern int32_t PreviewResolution;
extern bool ViewPalette;
extern bool ViewFullDetail;                            // false after every read
extern bool ViewRhythmErrors;                          // false after every read
extern int32_t DetailXOffset, DetailYOffset;
extern int32_t PaletteXOffset, PaletteYOffset;
extern int32_t RhythmErrorsXOffset, RhythmErrorsYOffset;
extern int32_t DetailAnchor, PaletteAnchor, RhythmErrorsAnchor;
extern int32_t ScanResolution;
extern bool ShowPBWarningDialog;
extern bool InstallForMacOS9;
extern bool ShowTwainWarningDialog;
extern bool ShowTigerScanWarningDialog;
// Written but never read back: reading the group sets them to their values.
extern bool ViewToolbar, ScanInGreyShades, ShowStartupDialog;
extern bool ShowScannedPageWarningDialog, ShowBTWarningDialog;
// The recent-file list, most recent first; RecentFileCount entries in use.
extern int32_t RecentFileCount;
extern Text16 RecentFiles[kRecentFileSlots][kSettingPathUnits];
// The last version the update check announced.
extern Text16 LatestUpdateCheckVersion[kUpdateVersionUnits];
// Completed starts, this one included.
extern int32_t ProductRun;

// ---- Engine, "General settings" -------------------------------------------

extern double MidiDriverLatencySeconds;                // read only, never written back
extern double VstPluginLatencySeconds;
extern bool VstRhythmAnalysis;
extern bool DrawSmoothLines, DrawTransparencies, DrawGradients;
extern int32_t RecordingDevice;                        // index into the recording devices
extern int32_t MidiRecordingDevice;
extern bool UseMidiRecordingDevice;
extern int32_t MetronomeState;
extern int32_t MetronomeTempo;                         // beats per minute
// The time signature ("WV Timesig Top", "Bottom", "Type") is the current
// track's; it is reached through the document hooks.

// ---- Engine, "Global settings" --------------------------------------------

extern bool ShowSBSpecsWarningDialog;
extern Text16 RipScriptSaveDirectory[kSettingPathUnits];  // folder for saving RipScripts
extern int32_t MeterWidth, MeterHeight;
extern int32_t MeterXOffset, MeterYOffset;
extern int32_t MeterAnchor;
// "WV Default Instrument": the default name that every new track copies.
extern Text16 DefaultInstrumentName[kDefaultInstrumentUnits];
extern bool ShowWVSpeedWarningDialog;
extern bool BoostSpeed;
extern int32_t InputWaveQuality;
extern bool DisplayMeterWindow;
// The save panel of Rips and audio: its last format choice ("WV Save Filter")
// and its folder ("WV Save Directory").
extern uint8_t RipSaveFormatIndex;
extern Text16 RipSaveDirectory[kSettingPathUnits];
extern bool SameInstrumentAllTracks;
extern uint8_t RipperMaxNotesChoice;                   // selected row of the Rip options
extern bool RipperDownmixToMono;
// Written but never read back: reading the group sets them to their values
// (the playback and scale modes are the document's).
extern int32_t NoteMode, NoteScaleMode, SaveTiming;

// The four input-mode flags of the engine; the start-up sequence sets them
// to their start values 1, 0, 1, 0.
extern uint8_t EngineInputModeFlags[4];

// ---- Reading and writing the groups ----------------------------------------

void ReadAppGeneralSettings();
void WriteAppGeneralSettings();
void ReadAppGlobalSettings();
void WriteAppGlobalSettings();
void ReadGeneralSettings();
void WriteGeneralSettings();
void ReadGlobalSettings();
void WriteGlobalSettings();
