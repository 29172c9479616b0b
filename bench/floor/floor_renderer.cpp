/*
 * Reproduces the compositor's per-eye drawing offscreen with Vulkan, so the path of the client
 * frames can be timed and read back. Create makes the device, render pass, descriptors, the single
 * pipeline, the images and the mapped buffers, in that order. TakeIn copies both eye frames into a
 * staging buffer. Turn records one command buffer that uploads new frames, draws each client image
 * as a full-target quad into its eye target, and draws both eye targets through the distortion
 * mesh into the halves of the display. It then copies the display into a mapped buffer and waits
 * on the fence.
 */
#include "floor_renderer.h"

#include <vulkan/vulkan.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "layer_vert.h"
#include "three_samples_frag.h"

namespace kest_floor {
namespace {

// Every image uses this four-byte format, which is why the intake size, the readback size and the
// copy offsets are width × height × 4.
constexpr VkFormat kFormat = VK_FORMAT_R8G8B8A8_UNORM;

// Pushed to the vertex stage: 16 floats in column-major order, as glm stores a mat4, then alpha,
// 68 bytes in all.
struct PushConstants {
    float transform[16];
    float alpha;
};

// data is the host mapping, kept until the memory is freed; size is the number of bytes requested,
// not the allocation's size.
struct Buffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint8_t* data = nullptr;
    VkDeviceSize size = 0;
};

// framebuffer is made only for render targets, and sampled only for images with the sampled usage;
// the others stay null handles, which the destroy calls accept.
struct Image {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    VkDescriptorSet sampled = VK_NULL_HANDLE;
    uint32_t width = 0;
    uint32_t height = 0;
};

} // namespace

// Holds every Vulkan object. The Make* helpers fill it in the order Create calls them, and the
// destructor releases it all.
struct FloorRenderer::Impl {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties properties{};
    VkPhysicalDeviceMemoryProperties memoryProperties{};
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t queueFamily = 0;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;

    // Index 0 is the left eye and 1 the right, as in eyeTargets.
    std::array<Image, 2> clientImages; // the copies of the client's newest eye frames
    // Eye-sized targets that the layer pass draws into and the distortion pass samples.
    std::array<Image, 2> eyeTargets;
    // The full display, with the left eye in the left half and the right eye in the right half.
    Image display;
    Buffer intake;   // both eye frames, left then right
    Buffer readback; // the display image
    Buffer layerVertices, layerIndices, meshVertices, meshIndices;
    uint32_t meshIndexCount = 0;
    PushConstants distortion{};
    // Set by TakeIn and cleared once Turn records the upload, so a turn without new bytes draws
    // the last frame again from the client images.
    bool intakePending = false;
    // Makes the first Turn clear the client images before anything samples them.
    bool firstTurn = true;

    ~Impl() {
        if (device != VK_NULL_HANDLE) {
            // Waiting for the device first means nothing destroyed below is still in use. Child
            // objects go before the device, and the device before the instance. When MakeDevice
            // fails before it makes a device, only the instance is destroyed.
            vkDeviceWaitIdle(device);
            for (Buffer* b :
                 {&intake, &readback, &layerVertices, &layerIndices, &meshVertices, &meshIndices}) {
                vkDestroyBuffer(device, b->buffer, nullptr);
                vkFreeMemory(device, b->memory, nullptr);
            }
            auto destroyImage = [this](Image& i) {
                vkDestroyFramebuffer(device, i.framebuffer, nullptr);
                vkDestroyImageView(device, i.view, nullptr);
                vkDestroyImage(device, i.image, nullptr);
                vkFreeMemory(device, i.memory, nullptr);
            };
            for (Image& i : clientImages) {
                destroyImage(i);
            }
            for (Image& i : eyeTargets) {
                destroyImage(i);
            }
            destroyImage(display);
            vkDestroyPipeline(device, pipeline, nullptr);
            vkDestroyPipelineLayout(device, pipelineLayout, nullptr);
            vkDestroyDescriptorPool(device, descriptorPool, nullptr);
            vkDestroyDescriptorSetLayout(device, setLayout, nullptr);
            vkDestroySampler(device, sampler, nullptr);
            vkDestroyRenderPass(device, renderPass, nullptr);
            vkDestroyFence(device, fence, nullptr);
            vkDestroyCommandPool(device, pool, nullptr);
            vkDestroyDevice(device, nullptr);
        }
        if (instance != VK_NULL_HANDLE) {
            vkDestroyInstance(instance, nullptr);
        }
    }

    // Picks the lowest memory type that the requirement's bit mask allows and that has every
    // requested flag; bits 0b0110, for example, allow only types 1 and 2.
    bool MemoryType(uint32_t bits, VkMemoryPropertyFlags flags, uint32_t& index) const {
        for (uint32_t i = 0; i < memoryProperties.memoryTypeCount; ++i) {
            if ((bits & (1u << i)) != 0 && (memoryProperties.memoryTypes[i].propertyFlags & flags) == flags) {
                index = i;
                return true;
            }
        }
        return false;
    }

    bool Allocate(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags flags,
                  VkDeviceMemory& memory) {
        VkMemoryAllocateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        // The size comes from the requirements, which may be larger than the size asked for.
        info.allocationSize = requirements.size;
        return MemoryType(requirements.memoryTypeBits, flags, info.memoryTypeIndex) &&
               vkAllocateMemory(device, &info, nullptr, &memory) == VK_SUCCESS;
    }

    // A host-visible, coherent buffer mapped for its whole life.
    bool MakeBuffer(VkDeviceSize size, VkBufferUsageFlags usage, Buffer& b) {
        VkBufferCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        info.size = size;
        info.usage = usage;
        if (vkCreateBuffer(device, &info, nullptr, &b.buffer) != VK_SUCCESS) {
            return false;
        }
        VkMemoryRequirements requirements;
        vkGetBufferMemoryRequirements(device, b.buffer, &requirements);
        void* mapped = nullptr;
        // Host-visible, coherent memory lets memcpy in and reads out work without flushing or
        // invalidating.
        if (!Allocate(requirements,
                      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, b.memory) ||
            vkBindBufferMemory(device, b.buffer, b.memory, 0) != VK_SUCCESS ||
            vkMapMemory(device, b.memory, 0, size, 0, &mapped) != VK_SUCCESS) {
            return false;
        }
        b.data = static_cast<uint8_t*>(mapped);
        b.size = size;
        return true;
    }

    template <typename T>
    bool MakeFilledBuffer(const std::vector<T>& items, VkBufferUsageFlags usage, Buffer& b) {
        // The byte size is the element count times the element size; the buffer is filled once
        // here and never written again.
        const VkDeviceSize size = items.size() * sizeof(T);
        if (!MakeBuffer(size, usage, b)) {
            return false;
        }
        std::memcpy(b.data, items.data(), size);
        return true;
    }

    // Needs renderPass for targets, and the sampler, set layout and descriptor pool for sampled
    // images, so Create calls it only after MakeRenderPass and MakeDescriptors. Tiling is optimal
    // and memory is device-local, so the host reaches the pixels only through copies.
    bool MakeImage(uint32_t width, uint32_t height, VkImageUsageFlags usage, bool target, Image& i) {
        i.width = width;
        i.height = height;
        VkImageCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = kFormat;
        info.extent = {width, height, 1};
        info.mipLevels = 1;
        info.arrayLayers = 1;
        info.samples = VK_SAMPLE_COUNT_1_BIT;
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        info.usage = usage;
        // Starts undefined; the render pass or ClearClientImages moves it to the general layout
        // before use.
        info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        if (vkCreateImage(device, &info, nullptr, &i.image) != VK_SUCCESS) {
            return false;
        }
        VkMemoryRequirements requirements;
        vkGetImageMemoryRequirements(device, i.image, &requirements);
        if (!Allocate(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, i.memory) ||
            vkBindImageMemory(device, i.image, i.memory, 0) != VK_SUCCESS) {
            return false;
        }
        VkImageViewCreateInfo viewInfo{};
        viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        viewInfo.image = i.image;
        viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
        viewInfo.format = kFormat;
        viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        if (vkCreateImageView(device, &viewInfo, nullptr, &i.view) != VK_SUCCESS) {
            return false;
        }
        if (target) {
            VkFramebufferCreateInfo fb{};
            fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
            fb.renderPass = renderPass;
            fb.attachmentCount = 1;
            fb.pAttachments = &i.view;
            fb.width = width;
            fb.height = height;
            fb.layers = 1;
            if (vkCreateFramebuffer(device, &fb, nullptr, &i.framebuffer) != VK_SUCCESS) {
                return false;
            }
        }
        // Only the two client images and the two eye targets carry the sampled bit, which is why
        // the pool holds exactly 4 sets; the display image takes none.
        if ((usage & VK_IMAGE_USAGE_SAMPLED_BIT) != 0) {
            VkDescriptorSetAllocateInfo allocate{};
            allocate.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
            allocate.descriptorPool = descriptorPool;
            allocate.descriptorSetCount = 1;
            allocate.pSetLayouts = &setLayout;
            if (vkAllocateDescriptorSets(device, &allocate, &i.sampled) != VK_SUCCESS) {
                return false;
            }
            // The general layout is the one every image is kept in: it is the render pass's final
            // layout and the layout the clear writes to.
            VkDescriptorImageInfo imageInfo{sampler, i.view, VK_IMAGE_LAYOUT_GENERAL};
            VkWriteDescriptorSet write{};
            write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
            write.dstSet = i.sampled;
            write.descriptorCount = 1;
            write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            write.pImageInfo = &imageInfo;
            vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
        }
        return true;
    }

    bool MakeDevice(std::string& error) {
        VkApplicationInfo app{};
        app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
        app.pApplicationName = "bench_floor";
        app.apiVersion = VK_API_VERSION_1_1;
        VkInstanceCreateInfo instanceInfo{};
        instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        instanceInfo.pApplicationInfo = &app;
        if (vkCreateInstance(&instanceInfo, nullptr, &instance) != VK_SUCCESS) {
            error = "no Vulkan instance";
            return false;
        }
        uint32_t count = 0;
        vkEnumeratePhysicalDevices(instance, &count, nullptr);
        std::vector<VkPhysicalDevice> devices(count);
        vkEnumeratePhysicalDevices(instance, &count, devices.data());
        if (devices.empty()) {
            error = "no Vulkan device";
            return false;
        }
        physical = devices.front();
        // A device reported as a CPU is preferred when one is present; otherwise the first device
        // enumerated is used.
        for (VkPhysicalDevice candidate : devices) {
            VkPhysicalDeviceProperties p;
            vkGetPhysicalDeviceProperties(candidate, &p);
            if (p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU) {
                physical = candidate;
                break;
            }
        }
        vkGetPhysicalDeviceProperties(physical, &properties);
        vkGetPhysicalDeviceMemoryProperties(physical, &memoryProperties);
        vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, nullptr);
        std::vector<VkQueueFamilyProperties> families(count);
        vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, families.data());
        bool found = false;
        // The first family with graphics support is taken, and one queue of it is created.
        for (uint32_t i = 0; i < count && !found; ++i) {
            if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0) {
                queueFamily = i;
                found = true;
            }
        }
        if (!found) {
            error = "no graphics queue";
            return false;
        }
        const float priority = 1.0f;
        VkDeviceQueueCreateInfo queueInfo{};
        queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        queueInfo.queueFamilyIndex = queueFamily;
        queueInfo.queueCount = 1;
        queueInfo.pQueuePriorities = &priority;
        VkDeviceCreateInfo deviceInfo{};
        deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
        deviceInfo.queueCreateInfoCount = 1;
        deviceInfo.pQueueCreateInfos = &queueInfo;
        if (vkCreateDevice(physical, &deviceInfo, nullptr, &device) != VK_SUCCESS) {
            error = "no logical device";
            return false;
        }
        vkGetDeviceQueue(device, queueFamily, 0, &queue);
        VkCommandPoolCreateInfo poolInfo{};
        poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        // The reset flag lets Turn reset the single command buffer on each call.
        poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        poolInfo.queueFamilyIndex = queueFamily;
        VkCommandBufferAllocateInfo allocate{};
        allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocate.commandBufferCount = 1;
        VkFenceCreateInfo fenceInfo{};
        // The fence starts unsignalled, as Turn's submit needs; Turn resets it after each wait.
        fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        if (vkCreateCommandPool(device, &poolInfo, nullptr, &pool) != VK_SUCCESS) {
            return false;
        }
        allocate.commandPool = pool;
        return vkAllocateCommandBuffers(device, &allocate, &commands) == VK_SUCCESS &&
               vkCreateFence(device, &fenceInfo, nullptr, &fence) == VK_SUCCESS;
    }

    // One colour attachment, cleared at the start and left in the general layout for sampling and copying.
    bool MakeRenderPass() {
        VkAttachmentDescription attachment{};
        attachment.format = kFormat;
        attachment.samples = VK_SAMPLE_COUNT_1_BIT;
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        attachment.finalLayout = VK_IMAGE_LAYOUT_GENERAL;
        // Inside the pass the attachment is in the colour-attachment layout. The render pass moves
        // it there from undefined and on to general at the end, and the clear at load drops the
        // old contents.
        VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        VkSubpassDescription subpass{};
        subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        subpass.colorAttachmentCount = 1;
        subpass.pColorAttachments = &reference;
        VkRenderPassCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
        info.attachmentCount = 1;
        info.pAttachments = &attachment;
        info.subpassCount = 1;
        info.pSubpasses = &subpass;
        return vkCreateRenderPass(device, &info, nullptr, &renderPass) == VK_SUCCESS;
    }

    bool MakeDescriptors() {
        VkSamplerCreateInfo samplerInfo{};
        samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
        // Linear filtering with clamped edges and a single mip level.
        samplerInfo.magFilter = VK_FILTER_LINEAR;
        samplerInfo.minFilter = VK_FILTER_LINEAR;
        samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
        samplerInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        samplerInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        samplerInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        samplerInfo.maxLod = 0.0f;
        if (vkCreateSampler(device, &samplerInfo, nullptr, &sampler) != VK_SUCCESS) {
            return false;
        }
        // Binding 0 is one combined image sampler for the fragment stage, matching the descriptor
        // write in MakeImage.
        VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                             VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
        VkDescriptorSetLayoutCreateInfo layoutInfo{};
        layoutInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        layoutInfo.bindingCount = 1;
        layoutInfo.pBindings = &binding;
        if (vkCreateDescriptorSetLayout(device, &layoutInfo, nullptr, &setLayout) != VK_SUCCESS) {
            return false;
        }
        VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4};
        VkDescriptorPoolCreateInfo poolInfo{};
        poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        poolInfo.maxSets = 4;
        poolInfo.poolSizeCount = 1;
        poolInfo.pPoolSizes = &size;
        return vkCreateDescriptorPool(device, &poolInfo, nullptr, &descriptorPool) == VK_SUCCESS;
    }

    // bytes is the code size in bytes, as sizeof gives for the generated word arrays.
    VkShaderModule Module(const uint32_t* code, size_t bytes) {
        VkShaderModuleCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
        info.codeSize = bytes;
        info.pCode = code;
        VkShaderModule module = VK_NULL_HANDLE;
        vkCreateShaderModule(device, &info, nullptr, &module);
        return module;
    }

    // One pipeline serves both passes: the vertex layout of the compositor's meshes, no blending (every
    // layer is drawn at full opacity), no depth, viewport set per draw.
    bool MakePipeline() {
        // Transform and alpha are pushed to the vertex stage only, and the range covers the whole
        // struct.
        VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(PushConstants)};
        VkPipelineLayoutCreateInfo layoutInfo{};
        layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
        layoutInfo.setLayoutCount = 1;
        layoutInfo.pSetLayouts = &setLayout;
        layoutInfo.pushConstantRangeCount = 1;
        layoutInfo.pPushConstantRanges = &range;
        if (vkCreatePipelineLayout(device, &layoutInfo, nullptr, &pipelineLayout) != VK_SUCCESS) {
            return false;
        }
        const VkShaderModule vertex = Module(layer_vert, sizeof(layer_vert));
        const VkShaderModule fragment = Module(three_samples_frag, sizeof(three_samples_frag));
        std::array<VkPipelineShaderStageCreateInfo, 2> stages{};
        stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                     nullptr,
                     0,
                     VK_SHADER_STAGE_VERTEX_BIT,
                     vertex,
                     "main",
                     nullptr};
        stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                     nullptr,
                     0,
                     VK_SHADER_STAGE_FRAGMENT_BIT,
                     fragment,
                     "main",
                     nullptr};
        // Locations 0 to 4 follow Kest::Vertex's fields through offsetof; the shaders must declare
        // their inputs at these locations.
        VkVertexInputBindingDescription binding{0, sizeof(Kest::Vertex), VK_VERTEX_INPUT_RATE_VERTEX};
        const std::array<VkVertexInputAttributeDescription, 5> attributes{{
            {0, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(Kest::Vertex, position)},
            {1, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(Kest::Vertex, uvR)},
            {2, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(Kest::Vertex, uvG)},
            {3, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(Kest::Vertex, uvB)},
            {4, 0, VK_FORMAT_R32_SFLOAT, offsetof(Kest::Vertex, chroma)},
        }};
        VkPipelineVertexInputStateCreateInfo input{};
        input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
        input.vertexBindingDescriptionCount = 1;
        input.pVertexBindingDescriptions = &binding;
        input.vertexAttributeDescriptionCount = uint32_t(attributes.size());
        input.pVertexAttributeDescriptions = attributes.data();
        VkPipelineInputAssemblyStateCreateInfo assembly{};
        assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
        assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        VkPipelineViewportStateCreateInfo viewport{};
        viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
        // Only the counts are set here, because viewport and scissor are dynamic and SetViewport
        // sets them for each draw.
        viewport.viewportCount = 1;
        viewport.scissorCount = 1;
        VkPipelineRasterizationStateCreateInfo raster{};
        raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
        raster.polygonMode = VK_POLYGON_MODE_FILL;
        raster.cullMode = VK_CULL_MODE_NONE;
        raster.lineWidth = 1.0f;
        raster.depthClampEnable = VK_TRUE;
        VkPipelineMultisampleStateCreateInfo multisample{};
        multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
        multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        // Blending stays disabled (zero-initialised), and all four channels are written.
        VkPipelineColorBlendAttachmentState blend{};
        blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                               VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
        VkPipelineColorBlendStateCreateInfo blending{};
        blending.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
        blending.attachmentCount = 1;
        blending.pAttachments = &blend;
        const std::array<VkDynamicState, 2> dynamic{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
        VkPipelineDynamicStateCreateInfo dynamicInfo{};
        dynamicInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
        dynamicInfo.dynamicStateCount = uint32_t(dynamic.size());
        dynamicInfo.pDynamicStates = dynamic.data();
        VkGraphicsPipelineCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
        info.stageCount = uint32_t(stages.size());
        info.pStages = stages.data();
        info.pVertexInputState = &input;
        info.pInputAssemblyState = &assembly;
        info.pViewportState = &viewport;
        info.pRasterizationState = &raster;
        info.pMultisampleState = &multisample;
        info.pColorBlendState = &blending;
        info.pDynamicState = &dynamicInfo;
        info.layout = pipelineLayout;
        info.renderPass = renderPass;
        // made is false if either module was not created; both modules are destroyed either way,
        // because a created pipeline no longer needs them.
        const bool made =
            vertex != VK_NULL_HANDLE && fragment != VK_NULL_HANDLE &&
            vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline) == VK_SUCCESS;
        vkDestroyShaderModule(device, vertex, nullptr);
        vkDestroyShaderModule(device, fragment, nullptr);
        return made;
    }

    // Everything written before is visible to everything after: the passes depend on each other in turn.
    void Barrier() {
        // All commands and all memory writes are covered, so the clear, the upload, each pass and
        // the readback copy are ordered without per-resource barriers.
        VkMemoryBarrier barrier{};
        barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
        barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                             0, 1, &barrier, 0, nullptr, 0, nullptr);
    }

    // The viewport with y pointing down the image, as the compositor's Direct3D viewports have it.
    void SetViewport(int32_t x, uint32_t width, uint32_t height) {
        // Starting y at the bottom with a negative height flips y. For a 720-high display 1280
        // wide, eye 1 gets x 640, y 720, width 640 and height −720.
        const VkViewport viewport{float(x), float(height), float(width), -float(height), 0.0f, 1.0f};
        const VkRect2D scissor{{x, 0}, {width, height}};
        vkCmdSetViewport(commands, 0, 1, &viewport);
        vkCmdSetScissor(commands, 0, 1, &scissor);
    }

    // Clears the whole target to opaque black, then binds the single pipeline.
    void BeginPass(const Image& target) {
        VkClearValue clear{};
        clear.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
        VkRenderPassBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        begin.renderPass = renderPass;
        begin.framebuffer = target.framebuffer;
        begin.renderArea = {{0, 0}, {target.width, target.height}};
        begin.clearValueCount = 1;
        begin.pClearValues = &clear;
        vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    }

    // Indices are 32-bit; the source image's descriptor set supplies the texture, and the push
    // constants supply the transform and alpha.
    void Draw(const Buffer& vertices, const Buffer& indices, uint32_t indexCount, const Image& source,
              const PushConstants& constants) {
        const VkDeviceSize offset = 0;
        vkCmdBindVertexBuffers(commands, 0, 1, &vertices.buffer, &offset);
        vkCmdBindIndexBuffer(commands, indices.buffer, 0, VK_INDEX_TYPE_UINT32);
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelineLayout, 0, 1,
                                &source.sampled, 0, nullptr);
        vkCmdPushConstants(commands, pipelineLayout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(PushConstants),
                           &constants);
        vkCmdDrawIndexed(commands, indexCount, 1, 0, 0, 0);
    }

    // The client images start black, as the compositor's composited textures do.
    void ClearClientImages() {
        const VkClearColorValue black{{0.0f, 0.0f, 0.0f, 1.0f}};
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        for (Image& i : clientImages) {
            VkImageMemoryBarrier toGeneral{};
            toGeneral.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
            toGeneral.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
            // Moves from undefined to general with no source access, which discards the contents;
            // the clear right after gives them a defined value.
            toGeneral.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
            toGeneral.newLayout = VK_IMAGE_LAYOUT_GENERAL;
            toGeneral.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            toGeneral.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            toGeneral.image = i.image;
            toGeneral.subresourceRange = range;
            vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                 0, 0, nullptr, 0, nullptr, 1, &toGeneral);
            vkCmdClearColorImage(commands, i.image, VK_IMAGE_LAYOUT_GENERAL, &black, 1, &range);
        }
    }

    // Copies each eye's slice of the intake buffer into its client image. The right eye starts at
    // width × height × 4, so for 640 × 720 eyes it starts at byte 1,843,200. Row length 0 means
    // the rows are packed tightly.
    void RecordIntake() {
        for (size_t eye = 0; eye < 2; ++eye) {
            const Image& i = clientImages[eye];
            VkBufferImageCopy region{};
            region.bufferOffset = VkDeviceSize(eye) * i.width * i.height * 4;
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {i.width, i.height, 1};
            vkCmdCopyBufferToImage(commands, intake.buffer, i.image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
        }
    }
};

// The steps depend on each other in this order, since images need the render pass and descriptors.
// Each step runs only if all the steps before it succeeded. On failure p is freed, and its
// destructor releases whatever was made.
std::unique_ptr<FloorRenderer> FloorRenderer::Create(const EyeGeometry& geometry, uint32_t width,
                                                     uint32_t height, std::string& error) {
    auto p = std::make_unique<Impl>();
    if (!p->MakeDevice(error)) {
        return nullptr;
    }
    const VkImageUsageFlags targetUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    // The bytes in one RGBA eye frame, e.g. 640 × 720 × 4 = 1,843,200; the intake holds two.
    const VkDeviceSize eyeBytes = VkDeviceSize(geometry.eyeWidth) * geometry.eyeHeight * 4;
    bool made = p->MakeRenderPass() && p->MakeDescriptors() && p->MakePipeline();
    for (size_t eye = 0; made && eye < 2; ++eye) {
        made = p->MakeImage(geometry.eyeWidth, geometry.eyeHeight,
                            VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, false,
                            p->clientImages[eye]) &&
               p->MakeImage(geometry.eyeWidth, geometry.eyeHeight, targetUsage, true, p->eyeTargets[eye]);
    }
    made = made &&
           p->MakeImage(width, height, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                        true, p->display) &&
           p->MakeBuffer(eyeBytes * 2, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, p->intake) &&
           p->MakeBuffer(VkDeviceSize(width) * height * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, p->readback) &&
           p->MakeFilledBuffer(geometry.layerVertices, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, p->layerVertices) &&
           p->MakeFilledBuffer(geometry.layerIndices, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, p->layerIndices) &&
           p->MakeFilledBuffer(geometry.distortionVertices, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
                               p->meshVertices) &&
           p->MakeFilledBuffer(geometry.distortionIndices, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, p->meshIndices);
    if (!made) {
        error = "the Vulkan objects could not be made";
        return nullptr;
    }
    // The index count is kept for the draw; the vertex data lives only in the buffers.
    p->meshIndexCount = uint32_t(geometry.distortionIndices.size());
    // glm stores the matrix column-major, so its 16 floats copy straight into the push constants.
    std::memcpy(p->distortion.transform, &geometry.distortionTransform[0][0],
                sizeof(p->distortion.transform));
    p->distortion.alpha = 1.0f;
    return std::unique_ptr<FloorRenderer>(new FloorRenderer(std::move(p)));
}

FloorRenderer::FloorRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FloorRenderer::~FloorRenderer() = default;

std::string FloorRenderer::DeviceName() const {
    return impl_->properties.deviceName;
}

// Each pointer must hold one eye frame of eyeWidth × eyeHeight × 4 bytes. The bytes are copied
// now, so the caller may reuse its memory. They reach the GPU on the next Turn, and a second
// TakeIn before that replaces the first.
void FloorRenderer::TakeIn(const uint8_t* left, const uint8_t* right) {
    Impl& p = *impl_;
    const size_t eyeBytes = size_t(p.intake.size / 2);
    std::memcpy(p.intake.data, left, eyeBytes);
    std::memcpy(p.intake.data + eyeBytes, right, eyeBytes);
    p.intakePending = true;
}

// Blocks until the GPU finishes, then returns the mapped readback: display width × height RGBA
// pixels in tightly packed rows, overwritten by the next Turn. Returns nullptr on any Vulkan
// failure.
const uint8_t* FloorRenderer::Turn() {
    Impl& p = *impl_;
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (vkResetCommandBuffer(p.commands, 0) != VK_SUCCESS ||
        vkBeginCommandBuffer(p.commands, &begin) != VK_SUCCESS) {
        return nullptr;
    }
    // Recorded before the upload, so the copy lands over black rather than over undefined
    // contents.
    if (p.firstTurn) {
        p.ClearClientImages();
        p.firstTurn = false;
    }
    if (p.intakePending) {
        // Orders the earlier writes and reads (the first-turn clear, or the last turn's sampling)
        // before the copy overwrites the client images.
        p.Barrier();
        p.RecordIntake();
        p.intakePending = false;
    }
    // The upload must be complete before the layer pass samples the client images.
    p.Barrier();

    PushConstants layer{};
    // An identity transform, because the layer quad's vertices are already in clip space and span
    // the whole target.
    layer.transform[0] = layer.transform[5] = layer.transform[10] = layer.transform[15] = 1.0f;
    layer.alpha = 1.0f;
    for (size_t eye = 0; eye < 2; ++eye) {
        const Image& target = p.eyeTargets[eye];
        p.BeginPass(target);
        p.SetViewport(0, target.width, target.height);
        // 6 indices make the quad's two triangles.
        p.Draw(p.layerVertices, p.layerIndices, 6, p.clientImages[eye], layer);
        vkCmdEndRenderPass(p.commands);
    }
    // The eye targets must be fully written before the distortion pass samples them.
    p.Barrier();

    p.BeginPass(p.display);
    // Each eye gets half the display: a width of 1280 gives 640, with eye 0 at x 0 and eye 1 at x
    // 640.
    const uint32_t half = p.display.width / 2;
    for (size_t eye = 0; eye < 2; ++eye) {
        p.SetViewport(int32_t(eye * half), half, p.display.height);
        p.Draw(p.meshVertices, p.meshIndices, p.meshIndexCount, p.eyeTargets[eye], p.distortion);
    }
    vkCmdEndRenderPass(p.commands);
    // Rendering must finish before the copy reads the display image.
    p.Barrier();

    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {p.display.width, p.display.height, 1};
    vkCmdCopyImageToBuffer(p.commands, p.display.image, VK_IMAGE_LAYOUT_GENERAL, p.readback.buffer, 1,
                           &region);
    // Makes the copied bytes available to the host, which reads them after the fence.
    p.Barrier();
    if (vkEndCommandBuffer(p.commands) != VK_SUCCESS) {
        return nullptr;
    }
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &p.commands;
    // Waits with no time limit; the fence is then reset so the next submit can signal it again.
    if (vkQueueSubmit(p.queue, 1, &submit, p.fence) != VK_SUCCESS ||
        vkWaitForFences(p.device, 1, &p.fence, VK_TRUE, UINT64_MAX) != VK_SUCCESS ||
        vkResetFences(p.device, 1, &p.fence) != VK_SUCCESS) {
        return nullptr;
    }
    return p.readback.data;
}

} // namespace kest_floor
