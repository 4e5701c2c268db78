// The bar lines, bar numbers and time markers read back from the quad
// batch's vertex array (no GL): lines at the bar grid's times, beat lines by
// weight, the grid origin, the markers of the selection, the rubber band and
// the cue, and where the bar numbers are placed.
#include "view/bar_lines_markers.h"

#include <functional>
#include <string>

#include "bar_layers_fixture.h"
#include "document/rip_list.h"

namespace {

// The lines run from the top of the note area (T = 568 upwards, y 32) to
// 10 pixels above its bottom less 4 (T - A + 10 = 46 upwards, y 554).
constexpr float kLineTop = 32.0f;
constexpr float kLineBottom = 554.0f;

// The top byte is the alpha. The plain, hovered and faint bar lines are all white and differ only
// in strength: 0x40, 0x80 and 0x20.
constexpr uint32_t kBarLine = 0x40FFFFFF;
constexpr uint32_t kHoveredBarLine = 0x80FFFFFF;
constexpr uint32_t kFaintBarLine = 0x20FFFFFF;
// Beats and subdivisions have the faint bar line's alpha, so only the grey level tells these three
// apart.
constexpr uint32_t kBeat = 0x20C0C0C0;
constexpr uint32_t kCompoundSubdivision = 0x20808080;
constexpr uint32_t kMarker = 0xFF455979;
// The marker's colour at about half alpha, so that a band's opaque edges stand out against its
// fill.
constexpr uint32_t kMarkerBand = 0x80455979;

// Wraps the two draw calls so that a test can compare plain lists of quads. What is drawn depends
// on global state (scene toggles, pointer, selection, scroll), which a test must set before it
// calls a Draw helper.
class BarLinesMarkersTest : public BarLayersTest {
protected:
    std::vector<BatchQuad> DrawLines(bool handles = false, bool playing = false, bool selectionOnly = false)
    {
        // The count is passed by reference and says how full the batch is. Starting from 0 makes
        // the quads read back exactly those of this call.
        int32_t count = 0;
        DrawBarLines(count, kNoteArea, kNoteAreaHeight, kPixelsPerSecond, handles, playing, selectionOnly);
        return Quads(count);
    }

    std::vector<BatchQuad> DrawMarkers(bool playing = false)
    {
        int32_t count = 0;
        DrawTimeMarkers(count, kNoteArea, kNoteAreaTop, kNoteAreaHeight, kPixelsPerSecond, playing);
        return Quads(count);
    }

    // Equal times give a zero-length selection, and -1 for both stands for no selection in these
    // tests. Without a note only the count is cleared; the item slot is left as it was.
    static void Select(float start, float end, bool withNote)
    {
        NoteList& selection = NoteSelection();
        selection.start = start;
        selection.end = end;
        selection.count = withNote ? 1 : 0;
        if (withNote) selection.items[0] = AddNote(0, start, end);
    }

    static void SetCue(float seconds)
    {
        // The list is replaced by a single entry first, so that index 0 exists when its cue time
        // is written. A negative time gives no cue line.
        SetRipList({{1, 0, u"", {}}}, 0);
        ripList().entries[0].cueTime = seconds;
    }
};

// The one-pixel-wide quad expected for a line at that time. Time 0 lies at x 100 when unscrolled
// and a second is 100 pixels wide: 2.5 s is at x 350, or at x 50 with a scroll of 300.
BatchQuad BarLineAt(float seconds, uint32_t argb)
{
    const float x = 100.0f + seconds * 100.0f - MainWindowScroll.positionX;
    return {x, kLineTop, x + 1, kLineBottom, argb};
}

struct BarLineCase {
    std::string name;
    float scroll;
    int32_t hoveredBar;
    bool overOrigin;
    // A function rather than a stored list, because BarLineAt reads the scroll when it is called.
    // Quads built along with the table would miss the scroll that the test sets for each case.
    std::vector<BatchQuad> (*expected)();
};

// Grid: origin 0.5 s, bars ending at 2.5, 4.5, 6.5 and 8.5 s.
const BarLineCase kBarLineCases[] = {
    {"bar lines at the bar ends, the hovered one brighter, then the origin and the band before it", 0.0f, 1, false,
     [] {
         // The order matters, as the lists are compared element by element. Bar index 1 is the one
         // ending at 4.5 s. The last quad shades the time before the origin, from x 100 (0 s) to x
         // 150 (0.5 s); the 8.5 s line would be at x 950, outside the area.
         return std::vector<BatchQuad>{BarLineAt(2.5f, kBarLine), BarLineAt(4.5f, kHoveredBarLine),
                                       BarLineAt(6.5f, kBarLine), BarLineAt(0.5f, kBarLine),
                                       {100, kLineTop, 150, kLineBottom, 0x20FFFFFF}};
     }},
    {"the origin under the pointer is opaque", 0.0f, -1, true,
     [] {
         return std::vector<BatchQuad>{BarLineAt(2.5f, kBarLine), BarLineAt(4.5f, kBarLine),
                                       BarLineAt(6.5f, kBarLine), BarLineAt(0.5f, 0xFFFFFFFF),
                                       {100, kLineTop, 150, kLineBottom, 0x20FFFFFF}};
     }},
    {"scrolled: the origin lies left of the area and the last bar comes in", 300.0f, -1, false,
     [] {
         // With a scroll of 300 the origin falls at x -150, so both its line and the shading
         // before it are gone, while 8.5 s moves to x 650.
         return std::vector<BatchQuad>{BarLineAt(2.5f, kBarLine), BarLineAt(4.5f, kBarLine),
                                       BarLineAt(6.5f, kBarLine), BarLineAt(8.5f, kBarLine)};
     }},
};

TEST_F(BarLinesMarkersTest, BarLinesFollowTheGridThePointerAndTheScroll)
{
    SetBars(0, 0.5f, {2.5f, 4.5f, 6.5f, 8.5f});
    for (const BarLineCase& test : kBarLineCases) {
        SCOPED_TRACE(test.name);
        // The scroll has to be set before the expected quads are built, since they are computed
        // from it.
        MainWindowScroll.positionX = test.scroll;
        Scene().pointer.barLine = test.hoveredBar;
        Scene().pointer.overOrigin = test.overOrigin;
        EXPECT_EQ(DrawLines(), test.expected());
    }
}

struct BeatCase {
    std::string name;
    uint16_t beatsPerBar;
    bool barLines;
    std::vector<uint32_t> colours;  // of the lines at 1, 2, ... seconds
};

// Six beats count as compound time: the third line is the main beat in the lighter grey. The last
// colour in each row belongs to the bar's end, where the bar line takes the place of a beat line.
const BeatCase kBeatCases[] = {
    {"4/4: three beats and the bar line", 4, true, {kBeat, kBeat, kBeat, kBarLine}},
    {"6/8: subdivisions grey, the main beat light", 6, true,
     {kCompoundSubdivision, kCompoundSubdivision, kBeat, kCompoundSubdivision, kCompoundSubdivision, kBarLine}},
    {"bar-line option off: the bar line faint and no origin", 4, false, {kBeat, kBeat, kBeat, kFaintBarLine}},
};

TEST_F(BarLinesMarkersTest, BeatLinesTakeTheirWeightsColours)
{
    Scene().toggles.beatMarkers = true;
    for (const BeatCase& test : kBeatCases) {
        SCOPED_TRACE(test.name);
        Scene().toggles.barlines = test.barLines;
        TrackAt(0)->timeSignatureNumerator = test.beatsPerBar;
        // One bar of one second per beat from the origin at 0.
        SetBars(0, 0.0f, {static_cast<float>(test.beatsPerBar)});
        std::vector<BatchQuad> expected;
        for (size_t i = 0; i < test.colours.size(); ++i) {
            expected.push_back(BarLineAt(static_cast<float>(i + 1), test.colours[i]));
        }
        // The origin comes after the other lines. At 0 s no time lies before it, so no shading
        // quad is expected, unlike with an origin at 0.5 s.
        if (test.barLines) expected.push_back(BarLineAt(0.0f, kBarLine));
        EXPECT_EQ(DrawLines(), expected);
    }
}

// The steps are std::function because some of them capture the fixture to reach its Draw helpers,
// which a plain function pointer could not hold.
struct EdgeCase {
    std::string name;
    std::function<void()> arrange;
    std::function<size_t()> drawnQuads;
    size_t expected;
};

TEST_F(BarLinesMarkersTest, EdgeCases)
{
    const EdgeCase cases[] = {
        {"both line options off: no line and no origin shading",
         [] {
             Scene().toggles.barlines = false;
             Scene().toggles.beatMarkers = false;
         },
         [this] { return DrawLines().size(); }, 0},
        {"beat lines off: the bar lines and the origin only", [] { TrackAt(0)->timeSignatureNumerator = 4; },
         [this] { return DrawLines().size(); }, 3},
        {"zero-length selection while stopped: the I-beam", [] { Select(2.0f, 2.0f, false); },
         [this] { return DrawMarkers(false).size(); }, 3},
        {"zero-length selection while playing: nothing", [] { Select(2.0f, 2.0f, false); },
         [this] { return DrawMarkers(true).size(); }, 0},
        {"a selection holding notes: no band", [] { Select(1.0f, 3.0f, true); },
         [this] { return DrawMarkers().size(); }, 0},
        {"one bar: no numbers",
         [] { SetBars(0, 0.0f, {2.0f}); },
         [] {
             DrawBarNumbers(kNoteArea, kPixelsPerSecond, false, false, 1.0f);
             return Scene().numberBoxes.size();
         },
         0},
    };
    for (const EdgeCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Starts each case from a fresh scene, so that toggles and recorded number boxes do not
        // carry over. This must come before arrange, which overrides these defaults.
        Scene() = {};
        Scene().toggles.barlines = true;
        Scene().toggles.keyboard = true;
        // Two bars give the three quads of the case without beat lines: the lines at 2 and 4 s and
        // the origin at 0 s, which has no shading.
        SetBars(0, 0.0f, {2.0f, 4.0f});
        Select(-1.0f, -1.0f, false);
        test.arrange();
        EXPECT_EQ(test.drawnQuads(), test.expected);
    }
}

TEST_F(BarLinesMarkersTest, LinesNeedFourFreeVerticesAndHandlesDrawNoQuads)
{
    SetBars(0, 0.0f, {2.0f, 4.0f});
    // Three free vertices are one short of a quad, so the unchanged count shows that nothing was
    // appended.
    int32_t count = kQuadBatchCapacity - 3;
    DrawBarLines(count, kNoteArea, kNoteAreaHeight, kPixelsPerSecond, false, false, false);
    EXPECT_EQ(count, kQuadBatchCapacity - 3);
    // Here the batch starts empty, so lack of room is not the cause: a call for the handles adds
    // neither handles nor lines to it.
    EXPECT_TRUE(DrawLines(true).empty());
}

TEST_F(BarLinesMarkersTest, BarNumberBoxesStandRightOfEachLineNearTheTop)
{
    // Each box starts 5 pixels right of its line and is 32 wide: the line at 2 s is at x 300, its
    // box runs from 305 to 337. LongRect lists top, left, bottom, right.
    SetBars(0, 0.0f, {2.0f, 4.0f, 6.0f, 8.0f, 10.0f});
    // Bars ending at 2, 4 and 6 s are labelled; 8 s lies right of the area.
    const std::vector<LongRect> boxes{{72, 305, 104, 337}, {72, 505, 104, 537}, {72, 705, 104, 737}};
    DrawBarNumbers(kNoteArea, kPixelsPerSecond, true, true, 1.0f);
    EXPECT_EQ(Scene().numberBoxes, boxes) << "drawn while the selection plays";

    // Cleared between draws so that each check sees only the boxes of its own call.
    Scene().numberBoxes.clear();
    DrawBarNumbers(kNoteArea, kPixelsPerSecond, true, false, 1.0f);
    EXPECT_TRUE(Scene().numberBoxes.empty()) << "hidden while the whole Rip plays";

    Scene().numberBoxes.clear();
    MainWindowScroll.positionX = 300.0f;
    DrawBarNumbers(kNoteArea, kPixelsPerSecond, false, false, 1.0f);
    // Stops the test here when no box was recorded, as front() on an empty vector is undefined.
    ASSERT_FALSE(Scene().numberBoxes.empty());
    // With a scroll of 300 the 2 s line falls at x 0, left of the area's edge at 20. The first box
    // therefore belongs to the 4 s line at x 200.
    EXPECT_EQ(Scene().numberBoxes.front(), (LongRect{72, 205, 104, 237})) << "the line at 2 s lies left of the area";
}

// The defaults describe a stopped view with no selection, rubber band or cue, so each case names
// only what it changes.
struct MarkerCase {
    std::string name;
    float start = -1.0f;
    float end = -1.0f;
    bool withNote = false;
    bool playing = false;
    bool busy = false;
    bool rubberBand = false;
    float scroll = 0.0f;
    float cue = -1.0f;
    bool overCue = false;
    std::vector<BatchQuad> expected;
};

// The note area runs from y 32 to 568; the rubber band covers {100, 200, 300, 400}.
const BatchQuad kRubberBand{200, 100, 400, 300, kMarkerBand};

// In the scrolled case the start of 0.2 s would be at x -30, so the band is cut to the area's edge
// at 20 and loses that edge line; its end of 3 s is at 100 + 300 - 150 = 250.
const MarkerCase kMarkerCases[] = {
    {.name = "I-beam: a line over the note area with 6-pixel serifs",
     .start = 2.0f,
     .end = 2.0f,
     .expected = {{300, 32, 301, 568, kMarker}, {297, 32, 303, 33, kMarker}, {297, 567, 303, 568, kMarker}}},
    {.name = "no I-beam while busy", .start = 2.0f, .end = 2.0f, .busy = true, .expected = {}},
    {.name = "time range: a band with opaque edges",
     .start = 1.0f,
     .end = 3.0f,
     .expected = {{200, 32, 400, 568, kMarkerBand}, {200, 32, 201, 568, kMarker}, {400, 32, 401, 568, kMarker}}},
    {.name = "time range cut at the area's left edge, without its left edge line",
     .start = 0.2f,
     .end = 3.0f,
     .scroll = 150.0f,
     .expected = {{20, 32, 250, 568, kMarkerBand}, {250, 32, 251, 568, kMarker}}},
    {.name = "the band wins over the rubber band",
     .start = 1.0f,
     .end = 3.0f,
     .rubberBand = true,
     .expected = {{200, 32, 400, 568, kMarkerBand}, {200, 32, 201, 568, kMarker}, {400, 32, 401, 568, kMarker}}},
    {.name = "a range holding notes leaves the rubber band",
     .start = 1.0f,
     .end = 3.0f,
     .withNote = true,
     .rubberBand = true,
     .expected = {kRubberBand}},
    {.name = "busy: no band, the rubber band shows",
     .start = 1.0f,
     .end = 3.0f,
     .busy = true,
     .rubberBand = true,
     .expected = {kRubberBand}},
    {.name = "cue line", .cue = 5.0f, .expected = {{600, 32, 601, 568, 0xFF6FB353}}},
    {.name = "cue line under the pointer", .cue = 5.0f, .overCue = true, .expected = {{600, 32, 601, 568, 0xFF37592A}}},
    {.name = "cue line right of the area", .cue = 7.5f, .expected = {}},
};

TEST_F(BarLinesMarkersTest, TimeMarkers)
{
    for (const MarkerCase& test : kMarkerCases) {
        SCOPED_TRACE(test.name);
        NoteSelection().count = 0;
        Select(test.start, test.end, test.withNote);
        // A running wave load is what makes the view busy here. It is written for every case, so
        // one busy case does not affect the next.
        WaveLoadActive = test.busy ? 1 : 0;
        Scene().rubberBandRuns = test.rubberBand;
        // Given as top, left, bottom, right, which is why the expected quad reads 200, 100, 400,
        // 300. The rectangle is there in every case; the flag above decides whether it may show.
        Scene().rubberBand = {100, 200, 300, 400};
        MainWindowScroll.positionX = test.scroll;
        SetCue(test.cue);
        Scene().pointer.overCue = test.overCue;
        EXPECT_EQ(DrawMarkers(test.playing), test.expected);
    }
}

TEST_F(BarLinesMarkersTest, MarkersNeedTwelveFreeVertices)
{
    Select(2.0f, 2.0f, false);
    // The I-beam's three quads take twelve vertices. With eleven free, two of them would still
    // fit, but the count must stay unchanged: the markers are not drawn in part.
    int32_t count = kQuadBatchCapacity - 11;
    DrawTimeMarkers(count, kNoteArea, kNoteAreaTop, kNoteAreaHeight, kPixelsPerSecond, false);
    EXPECT_EQ(count, kQuadBatchCapacity - 11);
}

}  // namespace
