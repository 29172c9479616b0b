// Vertex and pixel shaders made from the layer's bytecode, and input layouts matched to a vertex shader's
// inputs.
#pragma once

#include <string>
#include <vector>

#include "d3d11.h"
#include "device_child.h"
#include "kest_platform/shader_bytecode.h"
#include "shared_objects.h"
#include "spirv_patch.h"

namespace kest::d3d11 {

// What both stages hold: the Vulkan module, its entry point and the resources it reads.
class ShaderBase : public DeviceChildBase {
public:
    ~ShaderBase() override;
    VkShaderModule Module() const { return module_; }
    const std::string& EntryPoint() const { return entryPoint_; }
    const std::vector<ShaderResourceBinding>& Resources() const { return resources_; }
    const std::vector<platform::ShaderSignatureElement>& Inputs() const { return inputs_; }

protected:
    explicit ShaderBase(Device* device) : DeviceChildBase(device) {}
    HRESULT Initialise(const void* bytecode, SIZE_T length, platform::ShaderStage stage);

private:
    VkShaderModule module_ = VK_NULL_HANDLE;
    std::string entryPoint_;
    std::vector<ShaderResourceBinding> resources_;
    std::vector<platform::ShaderSignatureElement> inputs_;
};

// A shader of one stage; the vertex and pixel stages differ only in their interface.
template <class Interface, const IID& kInterfaceId, platform::ShaderStage kStage>
class StageShader final : public DeviceChild<Interface, ShaderBase> {
public:
    // With no `out` the caller only asks whether the bytecode would make a shader (S_FALSE when it would).
    static HRESULT Create(Device* device, const void* bytecode, SIZE_T length, Interface** out) {
        if (bytecode == nullptr) {
            return E_INVALIDARG;
        }
        if (out == nullptr) {
            platform::ShaderBytecode parsed;
            return platform::ParseShaderBytecode(bytecode, length, parsed) ? S_FALSE : E_INVALIDARG;
        }
        SharingKey key(kStage == platform::ShaderStage::Vertex ? 'V' : 'P');
        key.Append(bytecode, length);
        StageShader* shader = nullptr;
        const HRESULT hr = SharedObjectsOf(device).FindOrMake(key, shader, [&](StageShader*& made) {
            made = new StageShader(device);
            const HRESULT initialised = made->Initialise(bytecode, length, kStage);
            if (FAILED(initialised)) {
                made->Release();
            }
            return initialised;
        });
        if (SUCCEEDED(hr)) {
            *out = shader;
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return platform::QueryInterfaceAs<Interface>(this, riid, {IID_ID3D11DeviceChild, kInterfaceId},
                                                     object);
    }

private:
    explicit StageShader(Device* device) : DeviceChild<Interface, ShaderBase>(device) {}
};

using VertexShader = StageShader<ID3D11VertexShader, IID_ID3D11VertexShader, platform::ShaderStage::Vertex>;
using PixelShader = StageShader<ID3D11PixelShader, IID_ID3D11PixelShader, platform::ShaderStage::Pixel>;

struct InputElement {
    std::string semanticName; // upper-cased
    uint32_t semanticIndex = 0;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    uint32_t slot = 0;
    uint32_t offset = 0; // resolved: no APPEND_ALIGNED left
    bool perInstance = false;
    uint32_t stepRate = 0;
};

class InputLayout final : public DeviceChild<ID3D11InputLayout> {
public:
    static HRESULT Create(Device* device, const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                          const void* bytecode, SIZE_T length, ID3D11InputLayout** out);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return platform::QueryInterfaceAs<ID3D11InputLayout>(
            this, riid, {IID_ID3D11DeviceChild, IID_ID3D11InputLayout}, object);
    }
    const std::vector<InputElement>& Elements() const { return elements_; }
    // The element that feeds a shader input, or null.
    const InputElement* Find(const char* semanticName, uint32_t semanticIndex) const;

    ~InputLayout() override { LeavePipelines(); }

private:
    explicit InputLayout(Device* device) : DeviceChild(device) {}
    std::vector<InputElement> elements_;
};

} // namespace kest::d3d11
