// Overlay text: the toolkit's font, loaded from the configured file, drawn through one sprite batch on the
// immediate context. A font that does not load leaves the backend without text; toolkit errors while drawing
// drop that text. Nothing thrown by the toolkit leaves these operations: they run on the render thread.
#include "Backend_D3D.h"

#include "../RuntimeCommon/Config.h"
#include "../RuntimeCommon/ExePath.h"
#include "../RuntimeCommon/Log.h"
#include "../RuntimeCommon/TextConversion.h"
#include "SpriteBatch.h"
#include "SpriteFont.h"

namespace Kest {
namespace {

// The transform given to every Begin.
const Toolkit::SpriteMatrix IDENTITY_MATRIX = Toolkit::SpriteMatrix::Identity();

// The point the compositor's text is centred on; the second value is the float with bits 0x4423A2E8.
constexpr float2 kTextPosition{675.0f, 654.5454f};

} // namespace

void SpriteFontDeleter::operator()(Toolkit::SpriteFont* font) const {
    delete font;
}

void SpriteBatchDeleter::operator()(Toolkit::SpriteBatch* batch) const {
    delete batch;
}

void Backend_D3D::InitializeText(float2, float, std::string) {
    spriteBatch.reset();
    font.reset();
    std::string path;
    try {
        path = GetExePath(false) + GetConfig<std::string>("EMULATOR_FONT_SPRITE_PATH");
        if (!device || !context) {
            throw std::runtime_error("the backend has no device");
        }
        font.reset(new Toolkit::SpriteFont(device, ToUtf16(path).c_str()));
        spriteBatch.reset(new Toolkit::SpriteBatch(context));
    } catch (const std::exception& e) {
        font.reset();
        spriteBatch.reset();
        LogMessage(LogLevel::Error, "Could not load the sprite font ") << path << ": " << e.what();
    }
    textPosition = kTextPosition;
}

void Backend_D3D::DrawText(std::string text) {
    DrawCentredText(text, textPosition);
}

void Backend_D3D::DrawTextList() {
    for (size_t i = 0; i < texts.size() && i < textPositions.size(); ++i) {
        DrawCentredText(texts[i], textPositions[i]);
    }
}

void Backend_D3D::DrawCentredText(const std::string& text, float2 position) {
    if (!font || !spriteBatch) {
        return;
    }
    try {
        spriteBatch->Begin(Toolkit::SpriteSortMode_Deferred, nullptr, nullptr, nullptr, nullptr, nullptr,
                           IDENTITY_MATRIX);
        const std::wstring wide = ToUtf16(text);
        const Toolkit::SpriteFloat4 size = font->MeasureString(wide.c_str());
        font->DrawString(spriteBatch.get(), wide.c_str(), {position.x, position.y}, {1.0f, 1.0f, 1.0f, 1.0f},
                         0.0f, {size.x / 2.0f, size.y / 2.0f}, 1.0f, Toolkit::SpriteEffects_None, 0.0f);
        spriteBatch->End();
    } catch (const std::exception& e) {
        ReportTextError(e.what());
        // A pair left open would refuse every later Begin: a new batch starts closed, its queue empty.
        spriteBatch.reset();
        try {
            spriteBatch.reset(new Toolkit::SpriteBatch(context));
        } catch (const std::exception& again) {
            ReportTextError(again.what());
        }
    }
}

void Backend_D3D::ReportTextError(const std::string& what) {
    if (reportedTextErrors.insert(what).second) {
        LogMessage(LogLevel::Error, "Could not draw text: ") << what;
    }
}

} // namespace Kest
