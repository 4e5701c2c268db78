#include "view/view_resources.h"

#include <GL/gl.h>

#include "document/panes_hooks.h"
#include "platform/view_state.h"
#include "view/frame_layout.h"
#include "view/frame_pacing.h"
#include "view/gl_setup.h"
#include "view/interaction_hooks.h"
#include "view/interface_textures.h"
#include "view/keyboard_framebuffer.h"
#include "view/keyboard_strip.h"
#include "view/kept_frame.h"
#include "view/note_pictures.h"
#include "view/panes_hooks.h"
#include "view/particles.h"
#include "view/png_texture.h"
#include "view/quad_batch.h"
#include "view/texture_fonts.h"
#include "view/view_cursors.h"

namespace {

// GL keeps one flag per kind of error; a few reads clear them all.
void DiscardPendingGlErrors()
{
    for (int read = 0; read < 8 && glGetError() != GL_NO_ERROR; ++read) {}
}

void DeleteTextureFonts()
{
    for (FTTextureFont** slot : {&MainFont11, &MainFont13, &MainFont13Shared, &MainFont9, &LucidaFont13, &LucidaFont9,
                                 &SecondFont13, &IconFont16, &IconFont10, &MainFont17}) {
        DeleteFont(*slot);
    }
}

bool LayoutMixesPane()
{
    document::panesHooks().LayoutMixesPane();
    return true;
}

// The layouts of the view and everything drawn in it, stopping at the
// first that fails; with resetMenus the in-view menus only get their
// selected items back.
bool LayOutViewOnce(bool resetMenus)
{
    const view::InteractionHooks& interaction = view::interactionHooks();
    const view::PanesHooks& panes = view::panesHooks();
    return interaction.ResetViewLayout() && LayoutKeyboardStrip() && interaction.LayoutMenuBar() &&
           panes.LayoutRipListDropText() && LayoutBusyPanel() && LayoutMixesPane() && LayoutAboutPanel() &&
           LayoutPlayButton() && interaction.BuildViewMenus(resetMenus, -1) && panes.LayoutHelpBubble();
}

// The note area is laid out first, yet it lies between the keyboard strip,
// the play button and the panes, which are laid out after it: at a new view
// size it starts from their rectangles of the old size. So the layout runs
// again while the note area still moves; the second pass already starts
// from rectangles of this size, the third is a guard.
bool LayOutView(bool resetMenus)
{
    constexpr int kMostPasses = 3;
    const view::InteractionHooks& interaction = view::interactionHooks();
    for (int pass = 0; pass < kMostPasses; ++pass) {
        if (!LayOutViewOnce(resetMenus)) return false;
        const LongRect laidOut = interaction.GetMainViewRect();
        if (!interaction.ResetViewLayout()) return false;
        if (interaction.GetMainViewRect() == laidOut) break;
    }
    return CreateParticleTable();
}

}  // namespace

bool CreateViewResources()
{
    DiscardPendingGlErrors();
    ForgetKeptFrameBase();
    ReducedPacingFlag = false;
    if (!(AllocateQuadBatch() && LoadInterfaceImageSet() && CreateVertexBuffers() && LoadTextureFonts() &&
          LayOutView(true) && LoadCursorImages())) {
        return false;
    }
    // Without pictures the notes are drawn as strokes, as they always can be.
    CreateNotePictures();
    SetViewportForRect(ViewBoundsRect);
    return true;
}

int32_t RecreateViewResources()
{
    ReducedPacingFlag = false;
    if (FramebuffersInUse) {
        DeleteFramebuffer();
        DeleteVertexBuffers();
        DeleteTexture(KeyboardTexture);
        DeleteTextureFonts();
        CreateVertexBuffers();
        LoadTextureFonts();
    }
    LayOutView(false);
    return 0;
}

void ReleaseViewGraphics()
{
    ForgetKeptFrameBase();
    DeleteNotePictures();
    FreeParticleTable();
    FreeQuadBatch();
    DeleteFramebuffer();
    DeleteInterfaceTextures();
    DeleteTexture(KeyboardTexture);
    DeleteVertexBuffers();
    DeleteTextureFonts();
    ReleaseCursorImages();
}
