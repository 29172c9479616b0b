/*
 * Builds a vertex input signature from a SPIR-V module in two steps. First, Collect runs once per
 * instruction and fills ModuleFacts with the first vertex entry point's interface ids, the scalar,
 * vector, matrix, array and pointer types, the constants, the Input variables and their Location,
 * BuiltIn and user-semantic decorations. ReadVertexInputs then keeps the interface variables that
 * are Inputs and not built-ins, and sorts them by location. For each one it splits the semantic
 * into a name and an index, and AppendInput expands the variable into one element per location.
 * Indices already taken by earlier variables with the same semantic string are added on, so the
 * elements of a split array get consecutive indices.
 */
#include "spirv_vertex_inputs.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <unordered_set>

#include <glslang/SPIRV/spirv.hpp>

#include "d3dcommon.h"
#include "spirv_words.h"

namespace kest::platform::d3dcompiler {
namespace {

// A type instruction reduced to its opcode and the first two operands after its result id. For a
// pointer, operand0 is the pointee and operand1 the storage class.
struct SpirvType {
    uint32_t opcode = 0;
    uint32_t operand0 = 0; // element / component / pointee type, or width
    uint32_t operand1 = 0; // count, signedness, or the array length's constant id
};

// Keyed by result id. It is filled in instruction order but read only after the whole module has
// been walked, so forward references still resolve.
struct ModuleFacts {
    std::vector<uint32_t> vertexInterface;
    bool hasVertexEntry = false;
    std::unordered_map<uint32_t, SpirvType> types;
    std::unordered_map<uint32_t, uint32_t> constants;
    std::unordered_map<uint32_t, uint32_t> inputVariableTypes; // Input variable id -> its pointer type
    std::unordered_map<uint32_t, uint32_t> locations;
    std::unordered_map<uint32_t, std::string> semantics;
    std::unordered_set<uint32_t> builtIns;
};

void Collect(const SpirvInstruction& instruction, ModuleFacts& facts) {
    const auto& op = instruction.operands;
    switch (instruction.opcode) {
    case spv::OpEntryPoint:
        // Only the first vertex entry point is recorded; any later one is ignored.
        if (op.size() >= 2 && op[0] == spv::ExecutionModelVertex && !facts.hasVertexEntry) {
            facts.hasVertexEntry = true;
            // The name is a literal string; the interface ids follow the word holding its terminating zero.
            size_t at = 2;
            while (at < op.size()) {
                const uint32_t word = op[at++];
                // A word with any zero byte ends the string. For example, the name "main" fills
                // op[2] with no zero byte, so the all-zero op[3] ends the loop with at = 4, and
                // the interface starts at op[4].
                if ((word & 0xFF000000u) == 0 || (word & 0x00FF0000u) == 0 || (word & 0x0000FF00u) == 0 ||
                    (word & 0x000000FFu) == 0) {
                    break;
                }
            }
            // If the name runs to the end without a terminator, at equals op.size() and the
            // interface is empty.
            facts.vertexInterface.assign(op.begin() + std::min(at, op.size()), op.end());
        }
        break;
    case spv::OpTypeBool:
    case spv::OpTypeInt:
    case spv::OpTypeFloat:
    case spv::OpTypeVector:
    case spv::OpTypeMatrix:
    case spv::OpTypeArray:
        if (!op.empty()) {
            // A missing operand becomes 0. That fails the later count and width checks, so such a
            // type is refused rather than misread.
            facts.types[op[0]] = {instruction.opcode, op.size() > 1 ? op[1] : 0, op.size() > 2 ? op[2] : 0};
        }
        break;
    case spv::OpTypePointer:
        if (op.size() >= 3) {
            // The operands are swapped so that operand0 holds the pointee, in the same slot as the
            // element or component type of the other types.
            facts.types[op[0]] = {instruction.opcode, op[2], op[1]};
        }
        break;
    case spv::OpConstant:
        if (op.size() >= 3) {
            // OpConstant's operands are result type, result id and value. Only the low value word
            // is kept, which is the whole value of a 32-bit array length.
            facts.constants[op[1]] = op[2];
        }
        break;
    case spv::OpVariable:
        if (op.size() >= 3 && op[2] == spv::StorageClassInput) {
            // OpVariable's operands are result type (a pointer), result id and storage class.
            facts.inputVariableTypes[op[1]] = op[0];
        }
        break;
    case spv::OpDecorate:
        if (op.size() >= 3 && op[1] == spv::DecorationLocation) {
            facts.locations[op[0]] = op[2];
        } else if (op.size() >= 2 && op[1] == spv::DecorationBuiltIn) {
            facts.builtIns.insert(op[0]);
        }
        break;
    case spv::OpDecorateString:
        if (op.size() >= 3 && op[1] == spv::DecorationUserSemantic) {
            // This reads the decorations that StripHlslDecorations removes, so the signature must
            // be read before the module is stripped.
            facts.semantics[op[0]] = SpirvLiteralString(op.subspan(2));
        }
        break;
    default:
        break;
    }
}

const SpirvType* FindType(const ModuleFacts& facts, uint32_t id) {
    const auto found = facts.types.find(id);
    // Null for any id not recorded as a type, such as a struct, so callers refuse it.
    return found == facts.types.end() ? nullptr : &found->second;
}

// One location's worth of input: a 32-bit scalar or vector.
bool DescribeComponents(const ModuleFacts& facts, uint32_t typeId, uint32_t& componentType, uint32_t& count) {
    const SpirvType* type = FindType(facts, typeId);
    count = 1;
    // A vector gives its component count and its component type, while a scalar keeps count 1. For
    // example, float4 gives count 4 and then the 32-bit float component type.
    if (type != nullptr && type->opcode == spv::OpTypeVector) {
        count = type->operand1;
        type = FindType(facts, type->operand0);
    }
    // One location holds at most four components, so any other count is refused.
    if (type == nullptr || count < 1 || count > 4) {
        return false;
    }
    if (type->opcode == spv::OpTypeFloat && type->operand0 == 32) {
        componentType = D3D_REGISTER_COMPONENT_FLOAT32;
    } else if (type->opcode == spv::OpTypeInt && type->operand0 == 32) {
        // Nonzero signedness means signed, so int maps to SINT32 and uint to UINT32.
        componentType = type->operand1 != 0 ? D3D_REGISTER_COMPONENT_SINT32 : D3D_REGISTER_COMPONENT_UINT32;
    } else if (type->opcode == spv::OpTypeBool) {
        componentType = D3D_REGISTER_COMPONENT_UINT32;
    } else {
        // Other widths, such as 16-bit or 64-bit, are refused.
        return false;
    }
    return true;
}

// An array takes one location, and one semantic index, per element. Matrix inputs are refused: glslang gives
// each HLSL row a location where Direct3D's default packing gives each column a register, so the data would
// arrive transposed.
bool AppendInput(const ModuleFacts& facts, uint32_t typeId, const std::string& name, uint32_t index,
                 uint32_t location, std::vector<ShaderSignatureElement>& inputs) {
    const SpirvType* type = FindType(facts, typeId);
    uint32_t repeat = 1;
    uint32_t elementType = typeId;
    if (type != nullptr && type->opcode == spv::OpTypeArray) {
        // The length must be an OpConstant id. A length given any other way is refused, as are
        // arrays of arrays and arrays of matrices.
        const auto length = facts.constants.find(type->operand1);
        const SpirvType* element = FindType(facts, type->operand0);
        if (length == facts.constants.end() || element == nullptr || element->opcode == spv::OpTypeArray ||
            element->opcode == spv::OpTypeMatrix) {
            return false;
        }
        repeat = length->second;
        elementType = type->operand0;
    }
    // Caps the element count at 64, so one variable adds at most 64 elements.
    if (repeat == 0 || repeat > 64) {
        return false;
    }
    uint32_t componentType = 0;
    uint32_t count = 0;
    if (!DescribeComponents(facts, elementType, componentType, count)) {
        return false;
    }
    // For example, a float4[3] with semantic TEXCOORD, index 2, at location 5 yields TEXCOORD2, 3
    // and 4 at locations 5, 6 and 7.
    for (uint32_t i = 0; i < repeat; ++i) {
        ShaderSignatureElement element{};
        // SplitSemantic keeps the name shorter than semanticName, and the value-initialised
        // element leaves the remaining bytes zero, so the copied name stays terminated.
        std::copy(name.begin(), name.end(), element.semanticName);
        element.semanticIndex = index + i;
        element.location = location + i;
        element.componentType = componentType;
        element.componentCount = count;
        inputs.push_back(element);
    }
    return true;
}

} // namespace

bool SplitSemantic(std::string_view semantic, std::string& name, uint32_t& index) {
    size_t digits = semantic.size();
    // Walks back over the trailing digits; for "TEXCOORD12", digits stops at 8.
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1])) != 0) {
        --digits;
    }
    // Refuses an empty or all-digit string, a name that leaves no room for the terminator, and
    // more than nine digits, because ten digits could overflow uint32_t.
    if (digits == 0 || digits >= sizeof(ShaderSignatureElement::semanticName) ||
        semantic.size() - digits > 9) {
        return false;
    }
    name.clear();
    for (char c : semantic.substr(0, digits)) {
        name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    index = 0;
    for (char c : semantic.substr(digits)) {
        // An empty digit part leaves the index at 0.
        index = index * 10 + static_cast<uint32_t>(c - '0');
    }
    return true;
}

bool ReadVertexInputs(std::span<const uint32_t> module, std::vector<ShaderSignatureElement>& inputs,
                      std::string& error) {
    ModuleFacts facts;
    // A module that is cut short and a module without a vertex entry point both give the same
    // malformed message.
    if (!ForEachSpirvInstruction(module,
                                 [&](const SpirvInstruction& instruction) { Collect(instruction, facts); }) ||
        !facts.hasVertexEntry) {
        error = "error: the generated vertex shader module is malformed";
        return false;
    }
    struct StageInput {
        uint32_t id;
        uint32_t location;
    };
    std::vector<StageInput> stageInputs;
    // The interface also lists Output variables and built-ins. Its order need not follow the
    // locations, so inputs are collected first and sorted afterwards.
    for (uint32_t id : facts.vertexInterface) {
        if (!facts.inputVariableTypes.contains(id) || facts.builtIns.contains(id)) {
            continue;
        }
        const auto location = facts.locations.find(id);
        if (location == facts.locations.end()) {
            error = "error: a vertex input has no location";
            return false;
        }
        stageInputs.push_back({id, location->second});
    }
    std::sort(stageInputs.begin(), stageInputs.end(),
              [](const StageInput& a, const StageInput& b) { return a.location < b.location; });

    // glslang splits an input array into one variable per element, each carrying the array's semantic: the
    // elements take the following semantic indices, in location order.
    std::unordered_map<std::string, uint32_t> indicesTaken;
    // Earlier contents are dropped. On a failure return, the vector keeps whatever elements were
    // appended before the failure.
    inputs.clear();
    for (const StageInput& stageInput : stageInputs) {
        const auto semantic = facts.semantics.find(stageInput.id);
        const SpirvType* pointer = FindType(facts, facts.inputVariableTypes.at(stageInput.id));
        std::string name;
        uint32_t index = 0;
        if (semantic == facts.semantics.end() || !SplitSemantic(semantic->second, name, index)) {
            error = "error: a vertex input has no usable semantic" +
                    (semantic == facts.semantics.end() ? std::string() : " ('" + semantic->second + "')");
            return false;
        }
        // Counts the indices already handed out under this exact semantic string. For example,
        // array elements split into variables at locations 3 and 4, both carrying TEXCOORD1,
        // become TEXCOORD1 and then TEXCOORD2.
        uint32_t& taken = indicesTaken[semantic->second];
        const size_t before = inputs.size();
        // The variable's type is a pointer; its pointee is the type that gets described.
        if (pointer == nullptr || pointer->opcode != spv::OpTypePointer ||
            !AppendInput(facts, pointer->operand0, name, index + taken, stageInput.location, inputs)) {
            error = "error: vertex input '" + semantic->second + "' has a type the input stage cannot feed";
            return false;
        }
        // Advances by the number of elements just appended, which is the array length for an array
        // input.
        taken += static_cast<uint32_t>(inputs.size() - before);
    }
    return true;
}

} // namespace kest::platform::d3dcompiler
