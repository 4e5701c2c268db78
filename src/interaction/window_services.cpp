#include "interaction/window_services.h"

#include <array>

#include "audio/capture_device.h"
#include "audio/recording.h"
#include "audio/engine_activity.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "interaction/shell_hooks.h"
#include "notes/interaction_hooks.h"
#include "platform/messages.h"
#include "platform/settings.h"

namespace {

constexpr int32_t kCaptionCapacity = 512;
constexpr int32_t kLevelLabelCapacity = 256;
constexpr int32_t kDeviceTextCapacity = 256;
// Window handles below this are the program's own constants, never a
// platform window.
constexpr WindowHandle kFirstForwardedHandle = 11;

constexpr Text16 kUnsavedMark[] = u" *";
// The title while no Rip is current.
constexpr Text16 kProgramTitle[] = u"Sonabelle";

using Title = std::array<Text16, kTrackNameCapacity + 2>;

// The name of the current track: its own, else that of the RipList item
// that holds it, else the store's default name; and whether it has changes
// not saved, as its RipList entry is marked (the document's saved flag for
// a track no entry holds).
bool NameOfCurrentTrack(const TrackRecord& track, Title& title)
{
    RipListLockHold hold;
    int32_t entry = -1;
    int32_t ripCut = -1;
    FindRipListItemOfTrack(trackStore().current, &entry, &ripCut);
    const Text16* name = track.name;
    if (name[0] == 0 && entry >= 0) {
        const RipListEntry& item = ripList().entries[static_cast<size_t>(entry)];
        name = ripCut >= 0 ? item.ripCuts[static_cast<size_t>(ripCut)].name : item.name;
    }
    if (name[0] == 0) name = trackStore().defaultTrackName;
    Text16Copy(title.data(), title.size(), name[0] != 0 ? name : kProgramTitle);
    return entry >= 0 ? IsRipListEntryModified(entry) : !DocumentSavedFlag;
}

}  // namespace

void UpdateWindowTitle()
{
    Title title{};
    const TrackRecord* track = TrackAt(trackStore().current);
    if (track == nullptr) {
        Text16Copy(title.data(), title.size(), kProgramTitle);
    } else if (NameOfCurrentTrack(*track, title)) {
        Text16Append(title.data(), title.size(), kUnsavedMark);
    }
    interaction::shellHooks().SetMainWindowTitle(title.data());
}

void RecordingDeviceText(Text16* out, int32_t capacity)
{
    if (capacity <= 0) return;
    out[0] = 0;
    if (!IsRecordingSetUpMarked() && UseMidiRecordingDevice) return;
    RecordingDeviceList devices;
    const bool listed = enumerateRecordingDevices(&devices) == 0;
    const auto count = static_cast<int32_t>(devices.names.size());
    // A setting that names no listed device falls back to the default one.
    if (!listed || RecordingDevice < 0 || RecordingDevice >= count) {
        LoadLocalizedString(nullptr, "MGS_defaultdevice", out, capacity);
        return;
    }
    Text16CopyView(out, static_cast<size_t>(capacity), devices.names[static_cast<size_t>(RecordingDevice)]);
}

void RecordingCaption(Text16* out, int32_t capacity)
{
    if (capacity <= 0) return;
    out[0] = 0;
    if (WaveLoadActive.load() != 0) {
        LoadLocalizedString(nullptr, "MGS_waveinput", out, capacity);
        return;
    }
    std::array<Text16, kLevelLabelCapacity> level{};
    std::array<Text16, kDeviceTextCapacity> device{};
    LoadLocalizedString(nullptr, "MGS_soundlevel", level.data(), kLevelLabelCapacity);
    RecordingDeviceText(device.data(), kDeviceTextCapacity);
    Text16Append(out, static_cast<size_t>(capacity), level.data());
    Text16Append(out, static_cast<size_t>(capacity), device.data());
}

void UpdateRecordingCaption()
{
    // The main window shows no caption: it is built and dropped.
    std::array<Text16, kCaptionCapacity> caption{};
    RecordingCaption(caption.data(), kCaptionCapacity);
}

int32_t ForwardWindowKeyEvent(const WindowKeyEvent& event)
{
    if (event.window != kMainWindowHandle || kMainWindowHandle < kFirstForwardedHandle) return 0;
    // The key commands answer nothing.
    notes::interactionHooks().HandleViewKey(event.keyCode, true);
    return 0;
}
