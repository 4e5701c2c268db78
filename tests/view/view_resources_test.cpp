/*
 * Runs the creation, release and recreation of the view's graphics in a real offscreen GL context,
 * while the layout and cursor hooks are replaced by fakes. Each layout fake logs its name together
 * with what existed at that moment, so comparing the log with an expected list checks both the
 * order of the layouts and when the keyboard framebuffer and particle table are made. A test can
 * name one step to fail. Since the resources, hooks and scale are globals, teardown has to put
 * them back in a fixed order.
 */
#include "view/view_resources.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "document/panes_hooks.h"
#include "platform/panel_cursor.h"
#include "view/frame_layout.h"
#include "view/frame_pacing.h"
#include "view/interaction_hooks.h"
#include "view/interface_textures.h"
#include "view/keyboard_framebuffer.h"
#include "view/panes_hooks.h"
#include "view/particles.h"
#include "view/quad_batch.h"
#include "view/texture_fonts.h"
#include "view/view_cursors.h"
#include "temp_resources.h"
#include "view_gl_fixture.h"

namespace {

// One layout step as the recording fakes saw it, with what the sequence had
// made by then.
struct Step {
    std::string name;
    bool keyboardLaidOut;
    bool particlesMade;

    friend bool operator==(const Step&, const Step&) = default;
};

std::vector<Step> steps;
std::string failingStep;
int cursorsHeld = 0;

// The step is logged before its result is decided, so a failing step is itself the last entry
// expected in the log.
bool Record(const std::string& name)
{
    steps.push_back({name, KeyboardFramebuffer != 0, ParticleTable != nullptr});
    return name != failingStep;
}

void PrintTo(const Step& step, std::ostream* out)
{
    *out << step.name << (step.keyboardLaidOut ? " +keyboard" : "") << (step.particlesMade ? " +particles" : "");
}

// Returns copies of the current pointers, so call it again after each creation or release instead
// of keeping the array.
std::array<FTTextureFont*, 10> Fonts()
{
    return {MainFont11,  MainFont13,   MainFont13Shared, MainFont9,  LucidaFont13,
            LucidaFont9, SecondFont13, IconFont16,       IconFont10, MainFont17};
}

class ViewResourcesTest : public ViewGlTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OpenView(400, 300, 1.0f));
        steps.clear();
        failingStep.clear();
        view::InteractionHooks& interaction = view::interactionHooks();
        interaction.ResetViewLayout = [] { return Record("ResetViewLayout"); };
        interaction.LayoutMenuBar = [] { return Record("LayoutMenuBar"); };
        interaction.BuildViewMenus = [](bool reset, int32_t which) {
            return Record("BuildViewMenus(" + std::to_string(reset) + ", " + std::to_string(which) + ")");
        };
        view::panesHooks().LayoutRipListDropText = [] { return Record("LayoutRipListDropText"); };
        view::panesHooks().LayoutHelpBubble = [] { return Record("LayoutHelpBubble"); };
        document::panesHooks().LayoutMixesPane = [] { Record("LayoutMixesPane"); };
        cursorsHeld = 0;
        cursorHooks().MakeImageCursor = [](const CursorImage&, float, float) {
            // Counts cursors made minus cursors released. A cursor released twice would take the
            // count below zero, which the check for 0 also catches.
            return kFirstImageCursor + static_cast<CursorHandle>(++cursorsHeld);
        };
        cursorHooks().ReleaseImageCursor = [](CursorHandle) { --cursorsHeld; };
        // Set so that a test can see the creation clear it.
        ReducedPacingFlag = true;
    }

    void TearDown() override
    {
        // Comes first because it needs both the GL context, closed at the end of this method, and
        // the fake cursor hook that keeps the count.
        ReleaseViewGraphics();
        view::interactionHooks() = savedInteraction_;
        view::panesHooks() = savedPanes_;
        document::panesHooks() = savedDocumentPanes_;
        cursorHooks() = savedCursors_;
        FramebuffersInUse = true;
        KeyboardTextureHeight = 1024;
        ViewGlTest::TearDown();
    }

    // The log of one layout pass in a fresh creation. Only the first step runs before the keyboard
    // framebuffer exists. The flag prints as a digit, so true gives "BuildViewMenus(1, -1)".
    static std::vector<Step> LayoutSteps(bool resetMenus)
    {
        return {{"ResetViewLayout", false, false},
                {"LayoutMenuBar", true, false},
                {"LayoutRipListDropText", true, false},
                {"LayoutMixesPane", true, false},
                {"BuildViewMenus(" + std::to_string(resetMenus) + ", -1)", true, false},
                {"LayoutHelpBubble", true, false},
                {"ResetViewLayout", true, false}};  // the check that the note area stayed
    }

    static void ExpectEverythingReleased()
    {
        EXPECT_EQ(QuadBatch, nullptr);
        EXPECT_EQ(ParticleTable, nullptr);
        EXPECT_EQ(QuadBatchBuffer, 0u);
        EXPECT_EQ(TexturedQuadBuffer, 0u);
        EXPECT_EQ(KeyboardFramebuffer, 0u);
        EXPECT_EQ(KeyboardTexture, 0u);
        for (int32_t image = 0; image < kInterfaceImageCount; ++image) EXPECT_EQ(InterfaceTextures[image], 0u);
        for (FTTextureFont* font : Fonts()) EXPECT_EQ(font, nullptr);
        EXPECT_EQ(cursorsHeld, 0);
        for (const CursorHandle cursor : ViewCursors) EXPECT_EQ(cursor, kNoCursor);
    }

private:
    // The saved hooks are copied at construction, before SetUp installs the fakes.
    const view::InteractionHooks savedInteraction_ = view::interactionHooks();
    const view::PanesHooks savedPanes_ = view::panesHooks();
    const document::PanesHooks savedDocumentPanes_ = document::panesHooks();
    const CursorHooks savedCursors_ = cursorHooks();
};

TEST_F(ViewResourcesTest, CreationMakesEverythingAndLaysOutInOrder)
{
    ASSERT_TRUE(CreateViewResources());

    // The keyboard is laid out right after the view layout; the particle
    // table is made after the last layout.
    EXPECT_EQ(steps, LayoutSteps(true));
    EXPECT_NE(ParticleTable, nullptr);
    EXPECT_FALSE(ReducedPacingFlag);
    EXPECT_NE(QuadBatch, nullptr);
    EXPECT_NE(QuadBatchBuffer, 0u);
    EXPECT_NE(TexturedQuadBuffer, 0u);
    EXPECT_NE(KeyboardFramebuffer, 0u);
    // A nonzero name alone isn't enough: glIsTexture is true only once the name has been bound as
    // a texture.
    for (int32_t image = 0; image < kInterfaceImageCount; ++image) EXPECT_TRUE(glIsTexture(InterfaceTextures[image]));
    for (FTTextureFont* font : Fonts()) EXPECT_NE(font, nullptr);
    EXPECT_EQ(cursorsHeld, 10);

    ReleaseViewGraphics();
    ExpectEverythingReleased();
    ReleaseViewGraphics();  // nothing left to free twice
    ExpectEverythingReleased();
}

TEST_F(ViewResourcesTest, AFailingLayoutEndsTheCreationThere)
{
    const std::vector<Step> all = LayoutSteps(true);
    // The last entry is left out because it shares the name ResetViewLayout with the first, and a
    // failure chosen by name would already strike there.
    for (size_t failing = 0; failing + 1 < all.size(); ++failing) {
        if (all[failing].name == "LayoutMixesPane") continue;  // answers nothing, so cannot fail
        SCOPED_TRACE(all[failing].name);
        steps.clear();
        failingStep = all[failing].name;
        EXPECT_FALSE(CreateViewResources());
        // The log must end with the failing step: for LayoutMenuBar at index 1, the first two
        // entries.
        EXPECT_EQ(steps, std::vector<Step>(all.begin(), all.begin() + static_cast<ptrdiff_t>(failing) + 1));
        EXPECT_EQ(ParticleTable, nullptr);
        // Clears the keyboard framebuffer too, so the next round's first step is again logged
        // without it.
        ReleaseViewGraphics();
    }
}

TEST_F(ViewResourcesTest, AMissingFirstImageFailsTheStartAndTheReleaseLeavesNoTexture)
{
    TempFolder resources;
    // Works on a copy so that the image can be deleted without touching the source tree.
    std::filesystem::copy(std::filesystem::path(SONABELLE_SOURCE_DIR) / "resources", resources.Root(),
                          std::filesystem::copy_options::recursive);
    std::filesystem::remove(resources.Root() / "images" / "Menu.png");
    resources.UseAsResources();

    EXPECT_FALSE(CreateViewResources());
    // The missing image ends the creation before any layout runs.
    EXPECT_TRUE(steps.empty());
    ReleaseViewGraphics();
    ExpectEverythingReleased();
}

TEST_F(ViewResourcesTest, RecreationWithoutFramebuffersKeepsTheFontsAndOnlyLaysOut)
{
    ASSERT_TRUE(CreateViewResources());
    // Switched off only after the creation, so the keyboard framebuffer and particle table already
    // exist and every step of the recreation sees them.
    FramebuffersInUse = false;
    FTTextureFont* const font = MainFont13;
    const GLuint batchBuffer = QuadBatchBuffer;
    steps.clear();
    ReducedPacingFlag = true;

    BackingScaleX = BackingScaleY = 2.0f;
    EXPECT_EQ(RecreateViewResources(), 0);

    // Nothing was deleted before the layouts.
    std::vector<Step> expected = LayoutSteps(false);
    for (Step& step : expected) step.keyboardLaidOut = step.particlesMade = true;
    EXPECT_EQ(steps, expected);
    EXPECT_FALSE(ReducedPacingFlag);
    EXPECT_EQ(MainFont13, font);
    // Still the size made at scale 1, although the scale is now 2.
    EXPECT_EQ(MainFont13->FaceSize(), 13u);
    EXPECT_EQ(QuadBatchBuffer, batchBuffer);
}

TEST_F(ViewResourcesTest, RecreationWithFramebuffersRemakesTheFontsAtTheNewScale)
{
    ASSERT_TRUE(CreateViewResources());
    BackingScaleX = BackingScaleY = 2.0f;
    EXPECT_EQ(RecreateViewResources(), 0);

    ASSERT_NE(MainFont13, nullptr);
    // 13 points at a backing scale of 2.
    EXPECT_EQ(MainFont13->FaceSize(), 26u);
    EXPECT_NE(QuadBatchBuffer, 0u);
    EXPECT_NE(TexturedQuadBuffer, 0u);
    GLint width = 0;
    glBindTexture(GL_TEXTURE_2D, KeyboardTexture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(width, 256);
}

// The note area is bounded by the play button, which is laid out after it:
// a layout at a new size runs again until the area no longer moves, so it
// never keeps the play button of the size before.
TEST_F(ViewResourcesTest, ANewSizeLaysOutAgainUntilTheNoteAreaMatchesThePlayButton)
{
    // Static so that the lambdas below can use it without a capture.
    static LongRect noteArea;
    view::interactionHooks().ResetViewLayout = [] {
        // With an empty play button the bottom is 0 + 10 = 10, above the top of 46. Once the
        // button is laid out, the closing check computes a different bottom, which calls for a
        // second pass.
        noteArea = {46, 63, PlayButtonRect.top + 10, 300};
        return Record("ResetViewLayout");
    };
    view::interactionHooks().GetMainViewRect = [] { return noteArea; };
    PlayButtonRect = {};  // as the first layout at 0 x 0 leaves it
    ASSERT_TRUE(CreateViewResources());

    EXPECT_EQ(noteArea.bottom, PlayButtonRect.top + 10);
    EXPECT_GT(noteArea.bottom, noteArea.top);
    // Each pass ends with the check; the second finds the area in place.
    const std::vector<Step> once = LayoutSteps(true);
    std::vector<Step> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    // Starts at 1 because only the very first step precedes the keyboard; the second pass opens at
    // index 7, where the framebuffer from the first pass is still there.
    for (size_t i = 1; i < twice.size(); ++i) twice[i].keyboardLaidOut = true;
    EXPECT_EQ(steps, twice);

    steps.clear();
    EXPECT_EQ(RecreateViewResources(), 0);
    // The play button already has its place for this size, so the closing check finds the area
    // unmoved and one pass of seven steps is enough.
    EXPECT_EQ(steps.size(), LayoutSteps(false).size()) << "the same size lays out once";
}

TEST_F(ViewResourcesTest, AFailingLayoutStopsTheRecreationWhichStillAnswersZero)
{
    ASSERT_TRUE(CreateViewResources());
    steps.clear();
    failingStep = "LayoutMenuBar";
    ReducedPacingFlag = true;

    EXPECT_EQ(RecreateViewResources(), 0);
    const std::vector<Step> all = LayoutSteps(false);
    // The failing second step is logged and nothing after it. Only names are compared below, as
    // the flags in LayoutSteps describe a fresh creation.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].name, all[0].name);
    EXPECT_EQ(steps[1].name, all[1].name);
    // The flag is cleared even though the layout stopped early.
    EXPECT_FALSE(ReducedPacingFlag);
}

}  // namespace
