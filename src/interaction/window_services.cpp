#include "interaction/window_services.h"

#include <array>

#include "audio/capture_device.h"
#include "audio/recording.h"
#include "audio/engine_activity.h"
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

}  // namespace

void UpdateWindowTitle()
{
    std::array<Text16, kTrackNameCapacity + 2> title{};
    const TrackRecord* track = TrackAt(trackStore().current);
    const bool named = track != nullptr && track->name[0] != 0;
    Text16Copy(title.data(), title.size(), named ? track->name : trackStore().defaultTrackName);
    if (!DocumentSavedFlag) Text16Append(title.data(), title.size(), kUnsavedMark);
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
