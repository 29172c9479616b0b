// Textured rectangles (sprites) in screen pixels, queued between Begin and End and drawn in few calls: runs
// of one texture share a draw, vertices go into a ring of 2048 sprites, and the shaders, index buffer and
// vertex buffer are shared by every batch of a device or context.
//
// A batch and its context are used by one thread at a time; making and dropping batches is safe from any
// thread. Errors are thrown: std::exception texts for misuse, com_exception for a failed Direct3D call.
#pragma once

#include <functional>
#include <memory>

#include <d3d11.h>

#include "SpriteTypes.h"

namespace Toolkit {

enum SpriteSortMode {
    SpriteSortMode_Deferred = 0,  // queued, drawn in submission order at End
    SpriteSortMode_Immediate = 1, // each sprite drawn at once
    SpriteSortMode_Texture = 2,   // queued, sorted by texture
    SpriteSortMode_BackToFront = 3,
    SpriteSortMode_FrontToBack = 4,
};

enum SpriteEffects {
    SpriteEffects_None = 0,
    SpriteEffects_FlipHorizontally = 1,
    SpriteEffects_FlipVertically = 2,
    SpriteEffects_FlipBoth = SpriteEffects_FlipHorizontally | SpriteEffects_FlipVertically,
};

class SpriteBatch {
public:
    explicit SpriteBatch(ID3D11DeviceContext* deviceContext);
    SpriteBatch(const SpriteBatch&) = delete;
    SpriteBatch& operator=(const SpriteBatch&) = delete;
    virtual ~SpriteBatch();

    // Null states take the defaults: premultiplied-alpha blending, no depth, counter-clockwise triangles
    // culled, linear clamp sampling. setCustomShaders, when set, runs after the states are applied.
    void Begin(SpriteSortMode sortMode = SpriteSortMode_Deferred, ID3D11BlendState* blendState = nullptr,
               ID3D11SamplerState* samplerState = nullptr,
               ID3D11DepthStencilState* depthStencilState = nullptr,
               ID3D11RasterizerState* rasterizerState = nullptr,
               std::function<void()> setCustomShaders = nullptr,
               const SpriteMatrix& transformMatrix = SpriteMatrix::Identity());

    // Places the texel at `origin` (in texels of the source rectangle, or of the whole texture) on
    // `position`, scaled and turned by `rotation` radians about it. Without a source rectangle the whole
    // texture is drawn and `scale` multiplies its size.
    void Draw(ID3D11ShaderResourceView* texture, SpriteFloat2 position, const RECT* sourceRectangle,
              SpriteFloat4 color, float rotation, SpriteFloat2 origin, SpriteFloat2 scale,
              SpriteEffects effects, float layerDepth);

    // Draws what is queued and closes the pair. When it throws, the pair stays open with its queue.
    void End();

private:
    class Impl;
    std::unique_ptr<Impl> pImpl;
};

} // namespace Toolkit
