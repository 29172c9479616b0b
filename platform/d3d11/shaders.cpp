/*
 * Builds vertex and pixel shaders and input layouts. A shader parses the bytecode, checks the
 * stage and entry point, patches resource bindings, validates the SPIR-V and only then creates the
 * Vulkan module. An input layout resolves appended offsets, upper-cases semantic names and checks
 * that every vertex input is covered. It is then shared through the device's shared objects under
 * a key of its elements and bytecode.
 */
#include "shaders.h"

#include <algorithm>
#include <cctype>

#include <spirv-tools/libspirv.hpp>

#include "device.h"
#include "format_table.h"

namespace kest::d3d11 {
namespace {

// The char is cast to unsigned char because std::toupper is undefined for negative values other
// than EOF.
std::string Upper(const char* text) {
    std::string result(text);
    for (char& c : result) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

} // namespace

// The shader leaves its pipelines first, then hands the module to DeferDestroy, capturing a copy
// of the handle.
ShaderBase::~ShaderBase() {
    LeavePipelines();
    if (module_ != VK_NULL_HANDLE) {
        Gpu* gpu = &OwnerDevice()->GetGpu();
        VkShaderModule module = module_;
        gpu->DeferDestroy([gpu, module] { vkDestroyShaderModule(gpu->device, module, nullptr); });
    }
}

HRESULT ShaderBase::Initialise(const void* bytecode, SIZE_T length, platform::ShaderStage stage) {
    platform::ShaderBytecode parsed;
    if (!platform::ParseShaderBytecode(bytecode, length, parsed) || parsed.stage != stage ||
        parsed.entryPoint.empty()) {
        return E_INVALIDARG;
    }
    // Pixel shader bindings are shifted by kPixelBindingOffset when patched; vertex bindings keep
    // their own numbers.
    const uint32_t offset = stage == platform::ShaderStage::Pixel ? kPixelBindingOffset : 0;
    if (!PatchSpirv(parsed.spirv, offset, resources_)) {
        return E_INVALIDARG;
    }
    // Bytecode can come from anywhere: a module the driver would choke on is refused here.
    spvtools::SpirvTools validator(SPV_ENV_VULKAN_1_3);
    // The consumer discards every message; only the pass or fail result is used.
    validator.SetMessageConsumer([](spv_message_level_t, const char*, const spv_position_t&, const char*) {});
    if (!validator.Validate(parsed.spirv)) {
        return E_INVALIDARG;
    }
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = parsed.spirv.size() * sizeof(uint32_t);
    info.pCode = parsed.spirv.data();
    if (vkCreateShaderModule(OwnerDevice()->GetGpu().device, &info, nullptr, &module_) != VK_SUCCESS) {
        // The handle is reset so that the destructor does not defer the destruction of a module
        // that never existed.
        module_ = VK_NULL_HANDLE;
        return E_INVALIDARG;
    }
    entryPoint_ = parsed.entryPoint;
    inputs_ = std::move(parsed.inputs);
    return S_OK;
}

// ---- input layout ----

HRESULT InputLayout::Create(Device* device, const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                            const void* bytecode, SIZE_T length, ID3D11InputLayout** out) {
    // Null elements are allowed only with a count of zero, and more than 32 elements are refused.
    if ((elements == nullptr && count != 0) || count > 32) {
        return E_INVALIDARG;
    }
    platform::ShaderBytecode shader;
    if (!platform::ParseShaderBytecode(bytecode, length, shader) ||
        shader.stage != platform::ShaderStage::Vertex) {
        return E_INVALIDARG;
    }
    std::vector<InputElement> resolved;
    uint32_t nextOffset[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
    for (UINT i = 0; i < count; ++i) {
        const D3D11_INPUT_ELEMENT_DESC& e = elements[i];
        if (e.SemanticName == nullptr || e.InputSlot >= D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT ||
            VertexFormatOf(e.Format) == VK_FORMAT_UNDEFINED ||
            e.InputSlotClass > D3D11_INPUT_PER_INSTANCE_DATA) {
            return E_INVALIDARG;
        }
        InputElement element;
        element.semanticName = Upper(e.SemanticName);
        element.semanticIndex = e.SemanticIndex;
        element.format = e.Format;
        element.slot = e.InputSlot;
        // An appended element follows the previous one in its slot. If that one ends at 24, the
        // new one starts at 24.
        element.offset = e.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT ? nextOffset[e.InputSlot]
                                                                             : e.AlignedByteOffset;
        element.perInstance = e.InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA;
        element.stepRate = e.InstanceDataStepRate;
        // The end is tracked for explicit offsets too, so a later appended element follows
        // whichever element came last.
        nextOffset[e.InputSlot] = element.offset + VertexFormatSize(e.Format);
        // Comparing upper-cased names makes "texcoord" 0 and "TEXCOORD" 0 a duplicate.
        for (const InputElement& other : resolved) {
            if (other.semanticName == element.semanticName && other.semanticIndex == element.semanticIndex) {
                return E_INVALIDARG;
            }
        }
        resolved.push_back(std::move(element));
    }
    // Every input the shader reads must come from the layout; the layout may hold more.
    for (const auto& input : shader.inputs) {
        const std::string name = Upper(input.semanticName);
        const bool found = std::any_of(resolved.begin(), resolved.end(), [&](const InputElement& e) {
            return e.semanticName == name && e.semanticIndex == input.semanticIndex;
        });
        if (!found) {
            return E_INVALIDARG;
        }
    }
    if (out == nullptr) {
        return S_FALSE;
    }
    // Layouts are shared by their elements and the bytecode they were checked against.
    SharingKey key('I');
    for (const InputElement& e : resolved) {
        key.Append(e.semanticName.c_str(), e.semanticName.size() + 1);
        key << e.semanticIndex << e.format << e.slot << e.offset << e.perInstance << e.stepRate;
    }
    key.Append(bytecode, length);
    InputLayout* layout = nullptr;
    const HRESULT hr = device->SharedObjects().FindOrMake(key, layout, [&](InputLayout*& made) {
        made = new InputLayout(device);
        made->elements_ = std::move(resolved);
        return S_OK;
    });
    if (SUCCEEDED(hr)) {
        *out = layout;
    }
    return hr;
}

// The requested name is upper-cased like the stored ones. Create refuses duplicates, so at most
// one element matches.
const InputElement* InputLayout::Find(const char* semanticName, uint32_t semanticIndex) const {
    const std::string name = Upper(semanticName);
    for (const InputElement& e : elements_) {
        if (e.semanticName == name && e.semanticIndex == semanticIndex) {
            return &e;
        }
    }
    return nullptr;
}

} // namespace kest::d3d11
