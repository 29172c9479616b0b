/*
 * Queues textured quads between Begin and End and draws them with Direct3D 11. SpriteBatch
 * forwards each call to Impl. Begin stores render states, custom shader setup and a transform.
 * Draw fills one QueuedSprite; in immediate mode it is drawn at once. End applies the states,
 * orders pointers to the queued sprites by the sort mode, and splits them into runs that share a
 * texture. DrawRun writes four vertices per sprite into a vertex buffer owned by the device
 * context's resources and draws them by index. Batches on one context share that buffer's write
 * position and the immediate-mode mark, so only one batch there may be in immediate mode.
 */
#include "SpriteBatch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "ComException.h"
#include "ComReference.h"
#include "SpriteBatchResources.h"

namespace Toolkit {
namespace {

// Bits of QueuedSprite::flags above the two of SpriteEffects.
constexpr int kSourceInTexels = 4;
// With this bit, destination width and height are pixels. Without it they are a scale applied to
// the texture size when vertices are written.
constexpr int kDestinationSizeInPixels = 8;

// Copied byte for byte when the queue grows. The 16-byte alignment matches the aligned allocation
// in GrowQueue and the aligned delete in AlignedFree.
struct alignas(16) QueuedSprite {
    float source[4];      // x, y, width, height: texels with kSourceInTexels, else normalised
    float destination[4]; // x, y in pixels; width, height in pixels or as a scale of the texture
    float color[4];
    float originRotationDepth[4];      // origin x, origin y (texels of the source), rotation, layer depth
    ID3D11ShaderResourceView* texture; // kept alive by the batch's texture references
    int flags;
};

// Frees with the aligned array form of delete, to pair with the aligned array new in GrowQueue.
struct AlignedFree {
    void operator()(QueuedSprite* sprites) const { ::operator delete[](sprites, std::align_val_t{16}); }
};

} // namespace

class alignas(16) SpriteBatch::Impl {
public:
    explicit Impl(ID3D11DeviceContext* deviceContext);
    ~Impl();

    void Begin(SpriteSortMode mode, ID3D11BlendState* blend, ID3D11SamplerState* sampler,
               ID3D11DepthStencilState* depthStencil, ID3D11RasterizerState* rasterizer,
               std::function<void()> customShaders, const SpriteMatrix& transform);
    void Draw(ID3D11ShaderResourceView* texture, const float destination[4], const RECT* sourceRectangle,
              SpriteFloat4 color, SpriteFloat4 originRotationDepth, int flags);
    void End();

private:
    void GrowQueue();
    void ApplyStates();
    void FlushQueue();
    void SortQueue();
    void DrawRun(ID3D11ShaderResourceView* texture, const QueuedSprite* const* sprites, size_t count);
    SpriteMatrix ViewportTransform();
    static SpriteFloat2 TextureSize(ID3D11ShaderResourceView* texture);
    static void WriteSpriteVertices(const QueuedSprite& sprite, SpriteVertex* vertices, SpriteFloat2 size,
                                    SpriteFloat2 inverse);

    // Holds the viewport last read from the context when states were applied.
    D3D11_VIEWPORT viewport{};
    // Raw storage with spriteQueueCapacity slots, of which the first spriteQueueCount hold queued
    // sprites.
    std::unique_ptr<QueuedSprite, AlignedFree> spriteQueue;
    size_t spriteQueueCount = 0;
    size_t spriteQueueCapacity = 0;
    // Pointers into spriteQueue, ordered for drawing. They are not valid once the queue is
    // reallocated.
    std::vector<const QueuedSprite*> sortedSprites;
    // Keeps each queued texture alive until the flush. Consecutive draws with the same texture
    // share one entry.
    std::vector<ComReference<ID3D11ShaderResourceView>> textureReferences;
    bool inBeginEndPair = false;
    SpriteSortMode sortMode = SpriteSortMode_Deferred;
    ComReference<ID3D11BlendState> blendState;
    ComReference<ID3D11SamplerState> samplerState;
    ComReference<ID3D11DepthStencilState> depthStencilState;
    ComReference<ID3D11RasterizerState> rasterizerState;
    // Cleared at End, so whatever the function holds is released between pairs.
    std::function<void()> setCustomShaders;
    SpriteMatrix transformMatrix = SpriteMatrix::Identity();
    std::shared_ptr<SpriteBatchDeviceResources> deviceResources;
    std::shared_ptr<SpriteBatchContextResources> contextResources;
};

// Row-major product, so with row vectors a acts first and b second. ApplyStates relies on this to
// put the caller's transform before the viewport mapping.
SpriteMatrix operator*(const SpriteMatrix& a, const SpriteMatrix& b) {
    SpriteMatrix product{};
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a.m[row][k] * b.m[k][column];
            }
            product.m[row][column] = sum;
        }
    }
    return product;
}

// The device is fetched only to look up its shared resources, and the local reference is released
// right after. Device resources are shared per device, context resources per device context.
SpriteBatch::Impl::Impl(ID3D11DeviceContext* deviceContext) {
    ComReference<ID3D11Device> device;
    deviceContext->GetDevice(device.ReleaseAndGetAddressOf());
    deviceResources = SpriteBatchDeviceResources::For(device.Get());
    device.Reset();
    contextResources = SpriteBatchContextResources::For(deviceContext);
}

SpriteBatch::Impl::~Impl() {
    // The context's immediate-mode mark belongs to this batch's open pair: it goes with the batch.
    if (inBeginEndPair && sortMode == SpriteSortMode_Immediate) {
        contextResources->inImmediateMode = false;
    }
}

void SpriteBatch::Impl::Begin(SpriteSortMode mode, ID3D11BlendState* blend, ID3D11SamplerState* sampler,
                              ID3D11DepthStencilState* depthStencil, ID3D11RasterizerState* rasterizer,
                              std::function<void()> customShaders, const SpriteMatrix& transform) {
    if (inBeginEndPair) {
        throw std::runtime_error("Cannot nest Begin calls on a single SpriteBatch");
    }
    sortMode = mode;
    blendState = ComReference<ID3D11BlendState>(blend);
    samplerState = ComReference<ID3D11SamplerState>(sampler);
    depthStencilState = ComReference<ID3D11DepthStencilState>(depthStencil);
    rasterizerState = ComReference<ID3D11RasterizerState>(rasterizer);
    setCustomShaders = std::move(customShaders);
    transformMatrix = transform;

    // Immediate mode sets the pipeline once here, since each Draw then draws at once without
    // applying states again.
    if (sortMode == SpriteSortMode_Immediate) {
        if (contextResources->inImmediateMode) {
            throw std::runtime_error("Only one SpriteBatch at a time can use SpriteSortMode_Immediate");
        }
        ApplyStates();
        contextResources->inImmediateMode = true;
    }
    inBeginEndPair = true;
}

void SpriteBatch::Impl::Draw(ID3D11ShaderResourceView* texture, const float destination[4],
                             const RECT* sourceRectangle, SpriteFloat4 color,
                             SpriteFloat4 originRotationDepth, int flags) {
    if (texture == nullptr) {
        throw std::runtime_error("Texture cannot be null");
    }
    if (!inBeginEndPair) {
        throw std::runtime_error("Begin must be called before Draw");
    }
    // The queue starts empty, so even an immediate draw needs one growth to get a slot to write
    // into.
    if (spriteQueueCount >= spriteQueueCapacity) {
        GrowQueue();
    }

    QueuedSprite& sprite = spriteQueue.get()[spriteQueueCount];
    float width = destination[2];
    float height = destination[3];
    // With a source rectangle, a destination given as a scale becomes pixels. Example: a 32 texel
    // wide source drawn at scale 2 gives 64 pixels. Both flags then mark the sprite as texels and
    // pixels.
    if (sourceRectangle != nullptr) {
        const float sourceWidth = static_cast<float>(sourceRectangle->right) - sourceRectangle->left;
        const float sourceHeight = static_cast<float>(sourceRectangle->bottom) - sourceRectangle->top;
        sprite.source[0] = static_cast<float>(sourceRectangle->left);
        sprite.source[1] = static_cast<float>(sourceRectangle->top);
        sprite.source[2] = sourceWidth;
        sprite.source[3] = sourceHeight;
        if ((flags & kDestinationSizeInPixels) == 0) {
            width *= sourceWidth;
            height *= sourceHeight;
        }
        flags |= kSourceInTexels | kDestinationSizeInPixels;
    } else {
        // Without a rectangle, the source is the whole texture in normalised units. The
        // destination stays a scale until the texture size is known in WriteSpriteVertices.
        sprite.source[0] = 0.0f;
        sprite.source[1] = 0.0f;
        sprite.source[2] = 1.0f;
        sprite.source[3] = 1.0f;
    }
    sprite.destination[0] = destination[0];
    sprite.destination[1] = destination[1];
    sprite.destination[2] = width;
    sprite.destination[3] = height;
    std::memcpy(sprite.color, &color, sizeof sprite.color);
    std::memcpy(sprite.originRotationDepth, &originRotationDepth, sizeof sprite.originRotationDepth);
    sprite.texture = texture;
    sprite.flags = flags;

    // The sprite is drawn from its slot and the count is not advanced, so the next immediate draw
    // reuses the same slot.
    if (sortMode == SpriteSortMode_Immediate) {
        const QueuedSprite* one = &sprite;
        DrawRun(texture, &one, 1);
        return;
    }
    ++spriteQueueCount;
    if (textureReferences.empty() || textureReferences.back().Get() != texture) {
        textureReferences.emplace_back(texture);
    }
}

void SpriteBatch::Impl::End() {
    if (!inBeginEndPair) {
        throw std::runtime_error("Begin must be called before End");
    }
    if (sortMode == SpriteSortMode_Immediate) {
        contextResources->inImmediateMode = false;
    } else {
        // A flush would apply this batch's states and overwrite those the immediate batch on the
        // same context relies on.
        if (contextResources->inImmediateMode) {
            throw std::runtime_error(
                "Cannot end one SpriteBatch while another is using SpriteSortMode_Immediate");
        }
        ApplyStates();
        FlushQueue();
    }
    setCustomShaders = nullptr;
    inBeginEndPair = false;
}

void SpriteBatch::Impl::GrowQueue() {
    // Capacities above this are refused because doubling them and multiplying by the sprite size
    // could overflow size_t.
    constexpr size_t kLargest = std::numeric_limits<size_t>::max() / sizeof(QueuedSprite) / 2;
    if (spriteQueueCapacity > kLargest) {
        throw std::bad_alloc();
    }
    // Capacity grows 0, 64, 128, 256 and so on. Only filled slots are copied into the new array.
    const size_t capacity = std::max<size_t>(64, spriteQueueCapacity * 2);
    std::unique_ptr<QueuedSprite, AlignedFree> grown(
        static_cast<QueuedSprite*>(::operator new[](capacity * sizeof(QueuedSprite), std::align_val_t{16})));
    if (spriteQueueCount > 0) {
        std::memcpy(static_cast<void*>(grown.get()), spriteQueue.get(),
                    spriteQueueCount * sizeof(QueuedSprite));
    }
    spriteQueue = std::move(grown);
    spriteQueueCapacity = capacity;
    // Its pointers pointed into the old array.
    sortedSprites.clear();
}

void SpriteBatch::Impl::ApplyStates() {
    ID3D11DeviceContext* context = contextResources->deviceContext.Get();
    const CommonStates& states = deviceResources->stateObjects;

    // Each state left null at Begin falls back to a default from the device's shared state
    // objects.
    ID3D11BlendState* blend = blendState.Get() != nullptr ? blendState.Get() : states.AlphaBlend();
    ID3D11DepthStencilState* depthStencil =
        depthStencilState.Get() != nullptr ? depthStencilState.Get() : states.DepthNone();
    ID3D11RasterizerState* rasterizer =
        rasterizerState.Get() != nullptr ? rasterizerState.Get() : states.CullCounterClockwise();
    ID3D11SamplerState* sampler = samplerState.Get() != nullptr ? samplerState.Get() : states.LinearClamp();

    context->OMSetBlendState(blend, nullptr, 0xFFFFFFFF);
    context->OMSetDepthStencilState(depthStencil, 0);
    context->RSSetState(rasterizer);
    context->PSSetSamplers(0, 1, &sampler);

    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->IASetInputLayout(deviceResources->inputLayout.Get());
    context->VSSetShader(deviceResources->vertexShader.Get(), nullptr, 0);
    context->PSSetShader(deviceResources->pixelShader.Get(), nullptr, 0);
    ID3D11Buffer* vertexBuffer = contextResources->vertexBuffer.Get();
    const UINT stride = sizeof(SpriteVertex);
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
    context->IASetIndexBuffer(deviceResources->indexBuffer.Get(), DXGI_FORMAT_R16_UINT, 0);

    // The caller's transform runs first, then the pixel-to-clip mapping, both written into the
    // constant buffer with a discarding map.
    const SpriteMatrix transform = transformMatrix * ViewportTransform();
    ID3D11Buffer* constantBuffer = contextResources->constantBuffer.Get();
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ThrowIfFailed(context->Map(constantBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
    std::memcpy(mapped.pData, transform.m, sizeof transform.m);
    context->Unmap(constantBuffer, 0);
    context->VSSetConstantBuffers(0, 1, &constantBuffer);

    if (context->GetType() == D3D11_DEVICE_CONTEXT_DEFERRED) {
        contextResources->vertexBufferPosition = 0; // a deferred context's first map must discard
    }
    // Custom shader setup runs last, so whatever it binds overrides the sprite shaders and states
    // set above.
    if (setCustomShaders) {
        setCustomShaders();
    }
}

// The viewport is read from the context each time states are applied, so the mapping follows the
// current viewport.
SpriteMatrix SpriteBatch::Impl::ViewportTransform() {
    UINT count = 1;
    contextResources->deviceContext->RSGetViewports(&count, &viewport);
    if (count != 1) {
        throw std::runtime_error("No viewport is set");
    }
    // A zero or negative size gives scale 0 rather than an infinite one. Example: width 800 gives
    // 0.0025, and x = 800 maps to 800 times 0.0025 minus 1, which is 1.
    const float xs = viewport.Width > 0.0f ? 2.0f / viewport.Width : 0.0f;
    const float ys = viewport.Height > 0.0f ? 2.0f / viewport.Height : 0.0f;
    return {{{xs, 0.0f, 0.0f, 0.0f},
             {0.0f, -ys, 0.0f, 0.0f},
             {0.0f, 0.0f, 1.0f, 0.0f},
             {-1.0f, 1.0f, 0.0f, 1.0f}}};
}

void SpriteBatch::Impl::FlushQueue() {
    if (spriteQueueCount == 0) {
        return;
    }
    SortQueue();

    // Only the first spriteQueueCount entries belong to this queue: a deferred flush leaves longer lists
    // whose later entries point at sprites (and textures) of earlier pairs.
    const QueuedSprite* const* sprites = sortedSprites.data();
    ID3D11ShaderResourceView* runTexture = nullptr;
    size_t runStart = 0;
    // A new run starts wherever the texture changes. Example: textures A, A, B, A give three runs
    // of 2, 1 and 1 sprites.
    for (size_t i = 0; i < spriteQueueCount; ++i) {
        ID3D11ShaderResourceView* texture = sprites[i]->texture;
        if (texture != runTexture) {
            if (i > runStart) {
                DrawRun(runTexture, sprites + runStart, i - runStart);
            }
            runTexture = texture;
            runStart = i;
        }
    }
    // The last run is drawn after the loop; the early return above ensures it holds at least one
    // sprite.
    DrawRun(runTexture, sprites + runStart, spriteQueueCount - runStart);

    spriteQueueCount = 0;
    textureReferences.clear();
    // A deferred list is the identity order and serves the next flush as it is.
    if (sortMode != SpriteSortMode_Deferred) {
        sortedSprites.clear();
    }
}

void SpriteBatch::Impl::SortQueue() {
    // Only slots added since the list was last built get pointers. Existing entries keep their
    // deferred identity order.
    if (sortedSprites.size() < spriteQueueCount) {
        const size_t first = sortedSprites.size();
        sortedSprites.resize(spriteQueueCount);
        for (size_t i = first; i < spriteQueueCount; ++i) {
            sortedSprites[i] = &spriteQueue.get()[i];
        }
    }
    const auto begin = sortedSprites.begin();
    const auto end = begin + static_cast<std::ptrdiff_t>(spriteQueueCount);
    switch (sortMode) {
    case SpriteSortMode_Texture:
        // Sorting by address groups equal textures into single runs. std::sort does not keep the
        // submission order among equals.
        std::sort(begin, end, [](const QueuedSprite* a, const QueuedSprite* b) {
            return reinterpret_cast<uintptr_t>(a->texture) < reinterpret_cast<uintptr_t>(b->texture);
        });
        break;
    case SpriteSortMode_BackToFront:
        // Larger layer depth is drawn first for back to front, smaller first for front to back.
        std::sort(begin, end, [](const QueuedSprite* a, const QueuedSprite* b) {
            return a->originRotationDepth[3] > b->originRotationDepth[3];
        });
        break;
    case SpriteSortMode_FrontToBack:
        std::sort(begin, end, [](const QueuedSprite* a, const QueuedSprite* b) {
            return a->originRotationDepth[3] < b->originRotationDepth[3];
        });
        break;
    default:
        break;
    }
}

void SpriteBatch::Impl::DrawRun(ID3D11ShaderResourceView* texture, const QueuedSprite* const* sprites,
                                size_t count) {
    ID3D11DeviceContext* context = contextResources->deviceContext.Get();
    context->PSSetShaderResources(0, 1, &texture);
    const SpriteFloat2 size = TextureSize(texture);
    const SpriteFloat2 inverse{1.0f / size.x, 1.0f / size.y};

    ID3D11Buffer* vertexBuffer = contextResources->vertexBuffer.Get();
    size_t& position = contextResources->vertexBufferPosition;
    // The buffer is filled as a ring. If fewer than kMinBatchSize slots remain, writing wraps to
    // slot 0; otherwise the slots that remain are filled and the loop continues with the rest.
    while (count > 0) {
        size_t batch = count;
        const size_t room = kMaxBatchSize - position;
        if (batch > room) {
            if (room < kMinBatchSize) {
                position = 0;
                batch = std::min(count, kMaxBatchSize);
            } else {
                batch = room;
            }
        }
        // At slot 0 the map discards, so earlier contents can still be read by queued draws. Later
        // maps promise not to overwrite slots already in use and append after them.
        const D3D11_MAP mapType = position == 0 ? D3D11_MAP_WRITE_DISCARD : D3D11_MAP_WRITE_NO_OVERWRITE;
        D3D11_MAPPED_SUBRESOURCE mapped{};
        ThrowIfFailed(context->Map(vertexBuffer, 0, mapType, 0, &mapped));
        auto* vertices = static_cast<SpriteVertex*>(mapped.pData) + position * kVerticesPerSprite;
        for (size_t i = 0; i < batch; ++i) {
            WriteSpriteVertices(*sprites[i], vertices + i * kVerticesPerSprite, size, inverse);
        }
        context->Unmap(vertexBuffer, 0);

        // The draw starts at the indices of the slot at position and covers six indices per
        // sprite.
        context->DrawIndexed(static_cast<UINT>(batch * kIndicesPerSprite),
                             static_cast<UINT>(position * kIndicesPerSprite), 0);
        position += batch;
        sprites += batch;
        count -= batch;
    }
}

// Called once per run. Only 2D textures can be drawn; any other resource throws.
SpriteFloat2 SpriteBatch::Impl::TextureSize(ID3D11ShaderResourceView* texture) {
    ComReference<ID3D11Resource> resource;
    texture->GetResource(resource.ReleaseAndGetAddressOf());
    ComReference<ID3D11Texture2D> texture2D;
    if (resource.Get() == nullptr ||
        FAILED(resource->QueryInterface(IID_ID3D11Texture2D,
                                        reinterpret_cast<void**>(texture2D.ReleaseAndGetAddressOf())))) {
        throw std::runtime_error("SpriteBatch can only draw Texture2D resources");
    }
    D3D11_TEXTURE2D_DESC desc{};
    texture2D->GetDesc(&desc);
    return {static_cast<float>(desc.Width), static_cast<float>(desc.Height)};
}

void SpriteBatch::Impl::WriteSpriteVertices(const QueuedSprite& sprite, SpriteVertex* vertices,
                                            SpriteFloat2 size, SpriteFloat2 inverse) {
    constexpr float kEpsilon = 1.1920929e-7f;
    float sourceX = sprite.source[0];
    float sourceY = sprite.source[1];
    float sourceWidth = sprite.source[2];
    float sourceHeight = sprite.source[3];
    float destinationWidth = sprite.destination[2];
    float destinationHeight = sprite.destination[3];

    // The origin is turned into a fraction of the sprite: origin 32 of a 64-texel source gives
    // 0.5. The small constant stands in for a zero source size so the division stays finite.
    float originX = sprite.originRotationDepth[0] / (sourceWidth != 0.0f ? sourceWidth : kEpsilon);
    float originY = sprite.originRotationDepth[1] / (sourceHeight != 0.0f ? sourceHeight : kEpsilon);
    if ((sprite.flags & kSourceInTexels) != 0) {
        sourceX *= inverse.x;
        sourceY *= inverse.y;
        sourceWidth *= inverse.x;
        sourceHeight *= inverse.y;
    } else {
        originX *= inverse.x;
        originY *= inverse.y;
    }
    // A scale becomes pixels here. Example: a 128 by 64 texture at scale 2 gives 256 by 128, and
    // origin (64, 32) puts the corners from -128 to 128 and -64 to 64 around the position.
    if ((sprite.flags & kDestinationSizeInPixels) == 0) {
        destinationWidth *= size.x;
        destinationHeight *= size.y;
    }

    const float rotation = sprite.originRotationDepth[2];
    float axis1[2] = {1.0f, 0.0f};
    float axis2[2] = {0.0f, 1.0f};
    // A zero or NaN rotation leaves the axes unrotated, which avoids the sine and cosine for most
    // sprites.
    if (rotation != 0.0f && !std::isnan(rotation)) {
        const float s = std::sin(rotation);
        const float c = std::cos(rotation);
        axis1[0] = c;
        axis1[1] = s;
        axis2[0] = -s;
        axis2[1] = c;
    }

    static constexpr float kCorners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    // Bit 0 of a corner index selects x and bit 1 selects y. XOR with the mirroring bits swaps
    // texture corners. Example: mirror 1 gives corner 0 the texture coordinates of corner 1.
    const int mirror = sprite.flags & SpriteEffects_FlipBoth;
    for (int i = 0; i < 4; ++i) {
        const float dx = (kCorners[i][0] - originX) * destinationWidth;
        const float dy = (kCorners[i][1] - originY) * destinationHeight;
        SpriteVertex& vertex = vertices[i];
        // The offset from the origin is rotated about the origin, which lands on the destination
        // position.
        vertex.position[0] = dx * axis1[0] + sprite.destination[0] + dy * axis2[0];
        vertex.position[1] = dx * axis1[1] + sprite.destination[1] + dy * axis2[1];
        vertex.position[2] = sprite.originRotationDepth[3];
        std::memcpy(vertex.color, sprite.color, sizeof vertex.color);
        const float* corner = kCorners[i ^ mirror];
        vertex.textureCoordinate[0] = corner[0] * sourceWidth + sourceX;
        vertex.textureCoordinate[1] = corner[1] * sourceHeight + sourceY;
    }
}

SpriteBatch::SpriteBatch(ID3D11DeviceContext* deviceContext) : pImpl(std::make_unique<Impl>(deviceContext)) {}

SpriteBatch::~SpriteBatch() = default;

void SpriteBatch::Begin(SpriteSortMode sortMode, ID3D11BlendState* blendState,
                        ID3D11SamplerState* samplerState, ID3D11DepthStencilState* depthStencilState,
                        ID3D11RasterizerState* rasterizerState, std::function<void()> setCustomShaders,
                        const SpriteMatrix& transformMatrix) {
    pImpl->Begin(sortMode, blendState, samplerState, depthStencilState, rasterizerState,
                 std::move(setCustomShaders), transformMatrix);
}

void SpriteBatch::Draw(ID3D11ShaderResourceView* texture, SpriteFloat2 position, const RECT* sourceRectangle,
                       SpriteFloat4 color, float rotation, SpriteFloat2 origin, SpriteFloat2 scale,
                       SpriteEffects effects, float layerDepth) {
    // The destination holds the position and the scale. Without the pixel flag, the scale is later
    // multiplied by the source or texture size.
    const float destination[4] = {position.x, position.y, scale.x, scale.y};
    // Only the two mirroring bits: the others are the queue's own.
    pImpl->Draw(texture, destination, sourceRectangle, color, {origin.x, origin.y, rotation, layerDepth},
                static_cast<int>(effects) & SpriteEffects_FlipBoth);
}

void SpriteBatch::End() {
    pImpl->End();
}

} // namespace Toolkit
