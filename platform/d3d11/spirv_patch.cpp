/*
 * Rewrites a SPIR-V module in two passes and lists the resources it uses. The first pass walks
 * every instruction. It drops the SPV_GOOGLE_ extensions, the string decorations and the HLSL
 * counter-buffer decorations. It also records bindings, pointer targets, type opcodes, image
 * dimensions and the Uniform or UniformConstant variables. The second pass sets each
 * descriptor-set decoration in the kept words to 0 and adds the offset to each binding. The
 * recorded maps then resolve each variable to a binding and a descriptor type, and words is
 * replaced only after all of this succeeds, so a false return leaves it as it came.
 */
#include "spirv_patch.h"

#include <cstring>
#include <string>
#include <unordered_map>

namespace kest::d3d11 {
namespace {

// The SPIR-V magic number; the five header words (magic, version, generator, bound, schema) are
// copied to the output unchanged.
constexpr uint32_t kMagic = 0x07230203;
// Opcode and enumerant values from the SPIR-V specification, limited to the ones these passes
// read.
constexpr uint32_t OpExtension = 10;
constexpr uint32_t OpTypeImage = 25;
constexpr uint32_t OpTypeSampler = 26;
constexpr uint32_t OpTypeSampledImage = 27;
constexpr uint32_t OpTypeArray = 28;
constexpr uint32_t OpTypeRuntimeArray = 29;
constexpr uint32_t OpTypeStruct = 30;
constexpr uint32_t OpTypePointer = 32;
constexpr uint32_t OpVariable = 59;
constexpr uint32_t OpDecorate = 71;
constexpr uint32_t OpDecorateId = 332;
constexpr uint32_t OpDecorateString = 5632;
constexpr uint32_t OpMemberDecorateString = 5633;
constexpr uint32_t DecorationBinding = 33;
constexpr uint32_t DecorationDescriptorSet = 34;
constexpr uint32_t DecorationHlslCounterBuffer = 5634;
constexpr uint32_t StorageUniformConstant = 0;
constexpr uint32_t StorageUniform = 2;

// Bytes are taken from each word in memory order, four per word, and reading stops at the first
// zero byte. A literal with no zero byte within count words is returned whole.
std::string LiteralString(const uint32_t* words, uint32_t count) {
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
        char bytes[4];
        std::memcpy(bytes, &words[i], 4);
        for (char c : bytes) {
            if (c == '\0') {
                return text;
            }
            text.push_back(c);
        }
    }
    return text;
}

} // namespace

bool PatchSpirv(std::vector<uint32_t>& words, uint32_t bindingOffset,
                std::vector<ShaderResourceBinding>& resources) {
    // Fewer than five words cannot even hold the header.
    if (words.size() < 5 || words[0] != kMagic) {
        return false;
    }
    std::vector<uint32_t> out(words.begin(), words.begin() + 5);
    std::unordered_map<uint32_t, uint32_t> bindingOf;       // variable -> binding
    std::unordered_map<uint32_t, uint32_t> pointee;         // pointer type -> pointee type
    std::unordered_map<uint32_t, uint32_t> opcodeOf;        // type -> opcode
    std::unordered_map<uint32_t, VkImageViewType> imageDim; // image type -> view type
    std::vector<std::pair<uint32_t, uint32_t>> variables;   // (pointer type, variable)

    size_t i = 5;
    // Each instruction's first word holds its word count in the high 16 bits and its opcode in the
    // low 16.
    while (i < words.size()) {
        const uint32_t count = words[i] >> 16;
        const uint32_t opcode = words[i] & 0xffff;
        // A zero count would never advance i, and a count running past the end would read beyond
        // the vector, so either one rejects the module.
        if (count == 0 || i + count > words.size()) {
            return false;
        }
        const uint32_t* op = &words[i];
        bool keep = true;
        switch (opcode) {
        case OpExtension:
            // rfind from position 0 is a prefix test, so only extension names starting with
            // SPV_GOOGLE_ are dropped.
            keep = LiteralString(op + 1, count - 1).rfind("SPV_GOOGLE_", 0) != 0;
            break;
        case OpDecorateString:
        case OpMemberDecorateString:
            keep = false;
            break;
        case OpDecorateId:
            // Word 2 of OpDecorateId is the decoration; only the HLSL counter-buffer one is
            // dropped.
            keep = !(count >= 3 && op[2] == DecorationHlslCounterBuffer);
            break;
        case OpDecorate:
            // Bindings are recorded by target id before any offset is applied; the listed
            // resources add the offset themselves further down.
            if (count >= 4 && op[2] == DecorationBinding) {
                bindingOf[op[1]] = op[3];
            }
            break;
        // The result id is word 1, Dim is word 3 and Arrayed is word 5. For example, Dim 3 with
        // Arrayed 1 gives a cube-array view, and any Dim other than 0, 2 or 3 gives 2D or 2D
        // array.
        case OpTypeImage:
            if (count >= 9) {
                opcodeOf[op[1]] = opcode;
                const uint32_t dim = op[3];
                const bool arrayed = op[5] != 0;
                VkImageViewType type = VK_IMAGE_VIEW_TYPE_2D;
                if (dim == 3) {
                    type = arrayed ? VK_IMAGE_VIEW_TYPE_CUBE_ARRAY : VK_IMAGE_VIEW_TYPE_CUBE;
                } else if (dim == 0) {
                    type = arrayed ? VK_IMAGE_VIEW_TYPE_1D_ARRAY : VK_IMAGE_VIEW_TYPE_1D;
                } else if (dim == 2) {
                    type = VK_IMAGE_VIEW_TYPE_3D;
                } else if (arrayed) {
                    type = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
                }
                imageDim[op[1]] = type;
            }
            break;
        case OpTypeSampler:
        case OpTypeSampledImage:
        case OpTypeArray:
        case OpTypeRuntimeArray:
        case OpTypeStruct:
            if (count >= 2) {
                opcodeOf[op[1]] = opcode;
            }
            break;
        case OpTypePointer:
            if (count >= 4) {
                pointee[op[1]] = op[3];
            }
            break;
        case OpVariable:
            // Word 1 of OpVariable is its pointer type and word 2 its id; variables in any other
            // storage class are not listed.
            if (count >= 4 && (op[3] == StorageUniform || op[3] == StorageUniformConstant)) {
                variables.emplace_back(op[1], op[2]);
            }
            break;
        default:
            break;
        }
        if (keep) {
            out.insert(out.end(), op, op + count);
        }
        i += count;
    }

    // Second pass over the kept words: set 0, bindings moved up.
    for (size_t k = 5; k < out.size();) {
        const uint32_t count = out[k] >> 16;
        const uint32_t opcode = out[k] & 0xffff;
        if (opcode == OpDecorate && count >= 4) {
            if (out[k + 2] == DecorationDescriptorSet) {
                // Every resource ends in descriptor set 0, whatever set it declared.
                out[k + 3] = 0;
            } else if (out[k + 2] == DecorationBinding) {
                out[k + 3] += bindingOffset;
            }
        }
        k += count;
    }

    resources.clear();
    // A variable with no binding decoration, or whose pointer type was never seen, is skipped
    // rather than rejected.
    for (const auto& [pointerType, variable] : variables) {
        const auto binding = bindingOf.find(variable);
        const auto type = pointee.find(pointerType);
        if (binding == bindingOf.end() || type == pointee.end()) {
            continue;
        }
        ShaderResourceBinding resource;
        resource.binding = binding->second + bindingOffset;
        // operator[] yields 0 for a pointee with no recorded opcode, so such a variable falls to
        // the default case and fails the patch.
        switch (opcodeOf[type->second]) {
        case OpTypeStruct:
            resource.type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
            break;
        case OpTypeSampler:
            resource.type = VK_DESCRIPTOR_TYPE_SAMPLER;
            break;
        case OpTypeImage:
            resource.type = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
            resource.viewType = imageDim[type->second];
            break;
        default:
            return false; // arrays of resources and combined samplers are not part of the layer
        }
        resources.push_back(resource);
    }
    words = std::move(out);
    return true;
}

} // namespace kest::d3d11
