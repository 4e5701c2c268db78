// The status line's text in each of its cases, and when the pointer's note
// name and frequency follow it.
#include "view/status_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// N is deduced from the field, so the copy is given the field's own capacity.
template <size_t N>
void Put(std::array<Text16, N>& field, const std::u16string& text)
{
    Text16Copy(field.data(), N, text.c_str());
}

// A scene with no drag, hit or playback set here: a 60 s Rip with 0.5 to 10 s on view. Empty
// strings stand for times the pointer does not have, which is how the cases reach the shorter
// texts.
StatusLineScene WithTimes(const std::u16string& first, const std::u16string& second)
{
    StatusLineScene scene;
    Put(scene.pointer.firstTime, first);
    Put(scene.pointer.secondTime, second);
    scene.ripDuration = 60.0;
    scene.firstShownTime = 0.5;
    scene.visibleEnd = 10.0;
    return scene;
}

struct StatusCase {
    const char* name;
    StatusLineScene scene;
    std::u16string text;
};

// The scene is taken by value, so each case alters its own copy and the shared base stays as it
// was.
StatusLineScene Changed(StatusLineScene scene, void (*change)(StatusLineScene&))
{
    change(scene);
    return scene;
}

TEST(StatusLineTest, TextByCase)
{
    const StatusLineScene times = WithTimes(u"0:01.00", u"0:02.00");
    // Several cases set two conditions to fix which one wins: recording turns the opening
    // percentage into times, and a rubber band outranks the percussion hit. A drag in mode 12 or a
    // recent wheel scroll shows the displayed range although pointer times exist. Values are
    // rounded or moved on for display: 0.426 reads 43 %, and play position 149 reads 0:01.50.
    const StatusCase cases[] = {
        {"playing the whole Rip", Changed(times, [](StatusLineScene& s) { s.wholeRipPlays = true; s.playPositionCs = 149; }),
         u"Playing 0:01.50 of 1:00.00"},
        {"opening while recording", Changed(times, [](StatusLineScene& s) { s.opening = s.recording = true; }),
         u"Opening 0:01.00 of 0:02.00"},
        {"opening a file", Changed(times, [](StatusLineScene& s) { s.opening = true; s.sectionProgress = 0.426f; }),
         u"Opening 43 %"},
        {"pointer time alone", WithTimes(u"0:03.00", u""), u"Pointer 0:03.00"},
        {"rubber band", Changed(times, [](StatusLineScene& s) { s.rubberBand = true; s.hitPart = 2; }),
         u"Selection 0:01.00 to 0:02.00"},
        {"percussion", Changed(times, [](StatusLineScene& s) { s.hitPart = 2; }), u"Percussion 0:01.00 to 0:02.00"},
        {"drums", Changed(times, [](StatusLineScene& s) { s.hitPart = 3; }), u"Drums 0:01.00 to 0:02.00"},
        {"a note", Changed(times, [](StatusLineScene& s) { s.hitPart = 1; }), u"Note 0:01.00 to 0:02.00"},
        {"nothing under the pointer", WithTimes(u"", u""), u"Displaying 0:00.50 to 0:10.00"},
        {"dragging the scroll bar", Changed(times, [](StatusLineScene& s) { s.dragMode = 12; }),
         u"Displaying 0:00.50 to 0:10.00"},
        {"just after a wheel scroll", Changed(times, [](StatusLineScene& s) { s.wheelScrolledRecently = true; }),
         u"Displaying 0:00.50 to 0:10.00"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Building the string from data() stops at the terminator, so unused units behind the text
        // are not compared.
        EXPECT_EQ(std::u16string(StatusLineText(c.scene).data()), c.text);
    }
}

TEST(StatusLineTest, PointerFieldsFollowOnlyWithoutADragOrWhileSelecting)
{
    // Streaming the mode names the failing one, since the loop has no trace of its own.
    for (const int32_t mode : {0, 1, 6}) EXPECT_TRUE(StatusLineShowsPointerFields(mode)) << mode;
    for (const int32_t mode : {2, 12, 14}) EXPECT_FALSE(StatusLineShowsPointerFields(mode)) << mode;
}

}  // namespace
