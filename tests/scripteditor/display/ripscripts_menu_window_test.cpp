// The RipScripts menu in the real view window of a virtual X server: the
// button opens it with the store's scripts, a script rested on shows its
// description in the info bubble, and a click on its edit glyph asks the
// editor for its run file. The bubble's texts are seen as the frame draws
// them.

#include "../ripscript_store_fixture.h"

#include <mutex>
#include <string>
#include <vector>

#include "../../support/view_window.h"
#include "../../support/xdotool_runner.h"
#include "audio/install_audio_hooks.h"
#include "document/platform_document_hooks.h"
#include "editing/install_editing_hooks.h"
#include "engine/install_engine_hooks.h"
#include "interaction/install_interaction_hooks.h"
#include "interaction/view_layout.h"
#include "interaction/view_menu_drawing.h"
#include "interaction/view_menu_layout.h"
#include "interaction/view_menus.h"
#include "notes/install_notes_hooks.h"
#include "scripteditor/install_scripteditor_hooks.h"
#include "theory/hook_installation.h"
#include "view/texture_fonts.h"
#include "view/view_clock.h"
#include "view/view_hooks_install.h"

namespace {

using namespace script_test;

// The menu texts of the frames drawn so far.
struct DrawnTexts {
    std::mutex mutex;
    std::vector<std::u16string> texts;
};

DrawnTexts& Drawn() {
    static DrawnTexts drawn;
    return drawn;
}

int32_t DrawAndRecordText(FTTextureFont* font, const Text16* text, LongRect& rect, int32_t flags, uint32_t argb) {
    {
        std::lock_guard lock(Drawn().mutex);
        Drawn().texts.emplace_back(Text16View(text));
    }
    return DrawTextureFontText(font, text, rect, flags, argb);
}

bool WasDrawn(const std::u16string& text) {
    std::lock_guard lock(Drawn().mutex);
    return std::find(Drawn().texts.begin(), Drawn().texts.end(), text) != Drawn().texts.end();
}

struct ViewPoint {
    int x;
    int y;
};

ViewPoint Middle(const LongRect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

class RipScriptsMenuWindowTest : public RipScriptStoreTest {
protected:
    void SetUp() override {
        RipScriptStoreTest::SetUp();
        // The view's fonts, images and texts from the program's resources.
        for (const char* folder : {"fonts", "images", "cursors", "strings", "idat"}) {
            const fs::path link = Resources() / folder;
            const fs::path source = fs::path(SONABELLE_SOURCE_DIR) / "resources" / folder;
            if (!fs::exists(link)) fs::create_directory_symlink(source, link);
        }
        ApplyWindowState();
        std::string error;
        // Every folder's hooks up to the store's, lowest first, as the
        // program installs them.
        const bool opened = window_.Open({InstallPlatformDocumentHooks, InstallAudioHooks, InstallEngineHooks,
                                          InstallNotesHooks, InstallEditingHooks, InstallTheoryHooks,
                                          InstallViewHooks, InstallInteractionHooks,
                                          InstallScriptEditorHooksKeepingEditorCalls},
                                         &error);
        ASSERT_TRUE(opened) << error;
        ASSERT_TRUE(window_.MakeReady(&error)) << error;
        MenuDrawText = DrawAndRecordText;
    }
    void TearDown() override {
        // A test that stopped half-way leaves no button held on the X
        // server for the next one.
        if (window_.Interp() != nullptr) {
            EXPECT_TRUE(Xdo({"mouseup", "1"}));
        }
        MenuDrawText = DrawTextureFontText;
        CloseAllMenus(false);
        window_.Close();
        ViewMenus = {};
        viewLayout() = {};
        {
            std::lock_guard lock(Drawn().mutex);
            Drawn().texts.clear();
        }
        RipScriptStoreTest::TearDown();
    }

    std::vector<std::string> MoveTo(ViewPoint p) const {
        return {"mousemove", "--window", std::to_string(window_.FrameWindowId()),
                std::to_string(ViewWindow::FramePixelX(p.x)), std::to_string(ViewWindow::FramePixelY(p.y))};
    }
    ::testing::AssertionResult Xdo(const std::vector<std::string>& words) { return RunXdotool(window_.Interp(), words); }
    ::testing::AssertionResult ClickAt(ViewPoint p) {
        std::vector<std::string> words = MoveTo(p);
        words.insert(words.end(), {"click", "1"});
        return Xdo(words);
    }

    ViewWindow window_;
};

TEST_F(RipScriptsMenuWindowTest, TheButtonListsTheScriptsTheBubbleDescribesOneAndItsGlyphOpensItsRunFile) {
    AddScript("Octaver", "\"\"\"\nDescription: Moves the selected notes up an octave\n\"\"\"\n");
    AddScript("Other");
    const ViewMenu& menu = ViewMenus[kRipScriptsMenu];
    ASSERT_TRUE(ClickAt({menu.button.right - kMenuArrowPartWidth / 2, (menu.button.top + menu.button.bottom) / 2}));
    ASSERT_TRUE(menu.IsOpen());
    int32_t octaver = -1;
    for (int32_t item = 0; item < menu.count; ++item) {
        if (Text16View(menu.items[item].title) == u"Octaver") octaver = item;
    }
    ASSERT_GT(octaver, 0) << "the store's scripts are listed";
    EXPECT_EQ(Text16View(menu.items[octaver + 1].title), u"Other");

    // A fresh panel ignores the pointer for a moment.
    const int32_t openedCs = menu.openTimeCs;
    ASSERT_TRUE(window_.RunUntil([&] { return ClockElapsed(ViewClockCentiseconds(), openedCs) > 10; }));
    ASSERT_TRUE(Xdo(MoveTo(Middle(MenuItemRect(menu, octaver)))));
    ASSERT_EQ(menu.hovered, octaver);
    EXPECT_TRUE(window_.RunUntil([] { return WasDrawn(u"Moves the selected notes up an octave"); }))
        << "the bubble shows the description after half a second";

    ASSERT_TRUE(ClickAt(Middle(IconColumnRect(menu, octaver, 1))));
    ASSERT_EQ(editor_.editorErrors.size(), 1u);
    EXPECT_EQ(editor_.editorErrors[0].file, Utf8ToU16((RipScriptsFolder() / "Octaver" / "run.py").string()));
    EXPECT_EQ(editor_.editorErrors[0].line, -1);
    EXPECT_EQ(Script(u"Octaver")->state, RipScriptRunState::Idle) << "the glyph opens the script, never runs it";
}

}  // namespace
