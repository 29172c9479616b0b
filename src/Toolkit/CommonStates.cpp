/*
 * Hands out four fixed Direct3D 11 render states per device, made lazily and shared. Every
 * CommonStates holds a shared_ptr to the Impl that statesPool gives for its device, so all of them
 * reach the same four slots. Each accessor builds a descriptor and passes it, the slot and the
 * matching ID3D11Device creation method to CreateOnFirstUse, which creates the state once under
 * the mutex. The Impl destructor releases the states that were made and then its device reference.
 */
#include "CommonStates.h"

#include <atomic>
#include <cfloat>
#include <mutex>

#include "ComException.h"
#include "SharedResourcePool.h"

namespace Toolkit {

class CommonStates::Impl {
public:
    // The reference taken here is dropped only in the destructor, after every state, so the device
    // outlives all states made from it.
    explicit Impl(ID3D11Device* device) : device(device) { device->AddRef(); }
    ~Impl() {
        // Slots that were never asked for are still null and are skipped.
        ReleaseSlot(alphaBlend);
        ReleaseSlot(depthNone);
        ReleaseSlot(cullCounterClockwise);
        ReleaseSlot(linearClamp);
        device->Release();
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Double-checked: a reader without the lock sees no state or a finished one (the atomic's acquire and
    // release orders are the barriers); a thread that loses the race waits on the mutex and finds the state.
    template <typename T, typename Desc, typename Create>
    T* CreateOnFirstUse(std::atomic<T*>& slot, const Desc& desc, Create create) {
        T* state = slot.load(std::memory_order_acquire);
        if (state != nullptr) {
            return state;
        }
        std::lock_guard<std::mutex> lock(mutex);
        // Loaded again under the lock: another thread may have created the state between the first
        // check and taking the mutex, and creating it twice would leave one object unreleased.
        state = slot.load(std::memory_order_acquire);
        if (state == nullptr) {
            // On failure ThrowIfFailed throws before the store, so the slot stays null, the
            // lock_guard unlocks during unwinding and a later call tries again. The member pointer
            // is called on the device, as in device->CreateBlendState(&desc, &state).
            ThrowIfFailed((device->*create)(&desc, &state));
            slot.store(state, std::memory_order_release);
        }
        return state;
    }

    ID3D11Device* device;
    std::atomic<ID3D11BlendState*> alphaBlend{nullptr};
    std::atomic<ID3D11DepthStencilState*> depthNone{nullptr};
    std::atomic<ID3D11RasterizerState*> cullCounterClockwise{nullptr};
    std::atomic<ID3D11SamplerState*> linearClamp{nullptr};
    std::mutex mutex;

private:
    template <typename T>
    static void ReleaseSlot(std::atomic<T*>& slot) {
        if (T* state = slot.load()) {
            state->Release();
        }
    }
};

namespace {

// Built before the program's entry point; the sprite batch's pools are defined before it in the same order of
// construction, see SpriteBatch.cpp.
SharedResourcePool<ID3D11Device*, CommonStates::Impl> statesPool;

D3D11_BLEND_DESC AlphaBlendDesc() {
    D3D11_BLEND_DESC desc{};
    desc.AlphaToCoverageEnable = FALSE;
    desc.IndependentBlendEnable = FALSE;
    D3D11_RENDER_TARGET_BLEND_DESC& target = desc.RenderTarget[0];
    // Source factor ONE and destination factor INV_SRC_ALPHA give src + dst × (1 − srcAlpha), for
    // colors already multiplied by alpha: color 0.4 with alpha 0.5 over a destination of 0.6 gives
    // 0.4 + 0.6 × 0.5 = 0.7.
    target.BlendEnable = TRUE;
    target.SrcBlend = D3D11_BLEND_ONE;
    target.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
    target.BlendOp = D3D11_BLEND_OP_ADD;
    target.SrcBlendAlpha = D3D11_BLEND_ONE;
    target.DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
    target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    return desc;
}

D3D11_DEPTH_STENCIL_DESC DepthNoneDesc() {
    D3D11_DEPTH_STENCIL_DESC desc{};
    // Depth testing and writing are off; the compare function and stencil ops still get defined
    // values, and BackFace copies FrontFace.
    desc.DepthEnable = FALSE;
    desc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    desc.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
    desc.StencilEnable = FALSE;
    desc.StencilReadMask = D3D11_DEFAULT_STENCIL_READ_MASK;
    desc.StencilWriteMask = D3D11_DEFAULT_STENCIL_WRITE_MASK;
    desc.FrontFace.StencilFailOp = D3D11_STENCIL_OP_KEEP;
    desc.FrontFace.StencilDepthFailOp = D3D11_STENCIL_OP_KEEP;
    desc.FrontFace.StencilPassOp = D3D11_STENCIL_OP_KEEP;
    desc.FrontFace.StencilFunc = D3D11_COMPARISON_ALWAYS;
    desc.BackFace = desc.FrontFace;
    return desc;
}

D3D11_RASTERIZER_DESC CullCounterClockwiseDesc() {
    D3D11_RASTERIZER_DESC desc{};
    desc.FillMode = D3D11_FILL_SOLID;
    desc.CullMode = D3D11_CULL_BACK;
    desc.FrontCounterClockwise = FALSE;
    desc.DepthBias = 0;
    desc.DepthBiasClamp = 0.0f;
    desc.SlopeScaledDepthBias = 0.0f;
    desc.DepthClipEnable = TRUE;
    desc.ScissorEnable = FALSE;
    desc.MultisampleEnable = TRUE;
    desc.AntialiasedLineEnable = FALSE;
    return desc;
}

D3D11_SAMPLER_DESC LinearClampDesc(D3D_FEATURE_LEVEL level) {
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    desc.AddressU = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.AddressV = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.MipLODBias = 0.0f;
    // At feature level 9_1 or lower the anisotropy cap is 2; above it, the Direct3D 11 maximum.
    desc.MaxAnisotropy = level > D3D_FEATURE_LEVEL_9_1 ? D3D11_MAX_MAXANISOTROPY : 2;
    desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
    desc.MinLOD = 0.0f;
    desc.MaxLOD = D3D11_FLOAT32_MAX;
    return desc;
}

} // namespace

CommonStates::CommonStates(ID3D11Device* device) : pImpl(statesPool.GetOrCreate(device)) {}

CommonStates::~CommonStates() = default;

ID3D11BlendState* CommonStates::AlphaBlend() const {
    return pImpl->CreateOnFirstUse(pImpl->alphaBlend, AlphaBlendDesc(), &ID3D11Device::CreateBlendState);
}

ID3D11DepthStencilState* CommonStates::DepthNone() const {
    return pImpl->CreateOnFirstUse(pImpl->depthNone, DepthNoneDesc(), &ID3D11Device::CreateDepthStencilState);
}

ID3D11RasterizerState* CommonStates::CullCounterClockwise() const {
    return pImpl->CreateOnFirstUse(pImpl->cullCounterClockwise, CullCounterClockwiseDesc(),
                                   &ID3D11Device::CreateRasterizerState);
}

ID3D11SamplerState* CommonStates::LinearClamp() const {
    return pImpl->CreateOnFirstUse(pImpl->linearClamp, LinearClampDesc(pImpl->device->GetFeatureLevel()),
                                   &ID3D11Device::CreateSamplerState);
}

} // namespace Toolkit
