/*
 * Creates and validates buffers and two-dimensional textures. A buffer keeps a list of
 * host-visible storages and one current storage. UseForCommands stamps the current storage with
 * the batch serial that reads it. BeginWrite compares that stamp with the count of finished
 * batches; it writes in place when nothing unfinished reads the storage, and otherwise renames to
 * a free or new one. Textures are checked against their description and initial data before
 * Texture::Initialise runs.
 */
#include "resources.h"

#include <algorithm>
#include <cstring>

#include "device.h"
#include "resource_cast.h"
#include "shared_surface.h"

namespace kest::d3d11 {

// ---- Buffer ----

Buffer::Buffer(Device* device, const D3D11_BUFFER_DESC& desc)
    : DeviceChild(device), desc_(desc), gpu_(device->GetGpu()) {}

// Each storage's host buffer goes to DeferDestroy instead of being freed here. The lambda holds a
// copy of the handle because the Storage itself is destroyed along with storage_.
Buffer::~Buffer() {
    Gpu* gpu = &gpu_;
    for (auto& storage : storage_) {
        HostBuffer host = storage->host;
        gpu->DeferDestroy([gpu, host]() mutable { gpu->DestroyHostBuffer(host); });
    }
}

HRESULT Buffer::Create(Device* device, const D3D11_BUFFER_DESC& desc, const D3D11_SUBRESOURCE_DATA* data,
                       ID3D11Buffer** out) {
    // Usage values above STAGING are not known enumerators and are refused before the switch.
    if (desc.ByteWidth == 0 || desc.Usage > D3D11_USAGE_STAGING) {
        return E_INVALIDARG;
    }
    const UINT access = desc.CPUAccessFlags;
    // CPU access must match the usage. IMMUTABLE needs data and no access, DYNAMIC needs exactly
    // WRITE, STAGING needs some access and no bind flags, and DEFAULT needs no access.
    switch (desc.Usage) {
    case D3D11_USAGE_IMMUTABLE:
        if (data == nullptr || access != 0) {
            return E_INVALIDARG;
        }
        break;
    case D3D11_USAGE_DYNAMIC:
        if (access != D3D11_CPU_ACCESS_WRITE) {
            return E_INVALIDARG;
        }
        break;
    case D3D11_USAGE_STAGING:
        if (desc.BindFlags != 0 || access == 0) {
            return E_INVALIDARG;
        }
        break;
    default:
        if (access != 0) {
            return E_INVALIDARG;
        }
        break;
    }
    // A constant buffer is sized in 16-byte elements. For example, 100 bytes fails because it is
    // not a multiple of 16, and so does anything above the element limit times 16.
    if ((desc.BindFlags & D3D11_BIND_CONSTANT_BUFFER) != 0 &&
        (desc.ByteWidth % 16 != 0 || desc.ByteWidth > D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT * 16)) {
        return E_INVALIDARG;
    }
    if (data != nullptr && data->pSysMem == nullptr) {
        return E_INVALIDARG;
    }
    // Every check has passed, so a call with no `out` only learns that creation would succeed.
    if (out == nullptr) {
        return S_FALSE;
    }
    auto* buffer = new Buffer(device, desc);
    Storage* storage = buffer->NewStorage();
    // The first storage could not be made, so the new buffer is released rather than handed out.
    if (storage == nullptr) {
        buffer->Release();
        return E_OUTOFMEMORY;
    }
    buffer->current_ = storage;
    // The first storage starts with the initial data or with zeros, never with leftover memory.
    if (data != nullptr) {
        std::memcpy(storage->host.data, data->pSysMem, desc.ByteWidth);
    } else {
        std::memset(storage->host.data, 0, desc.ByteWidth);
    }
    *out = buffer;
    return S_OK;
}

// Every storage gets the same usage flags, so any one can stand in for another after renaming. On
// failure it returns null and storage_ is left as it was.
Buffer::Storage* Buffer::NewStorage() {
    auto storage = std::make_unique<Storage>();
    const VkBufferUsageFlags usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                                     VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
                                     VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    if (!gpu_.CreateHostBuffer(desc_.ByteWidth, usage, storage->host)) {
        return nullptr;
    }
    storage_.push_back(std::move(storage));
    return storage_.back().get();
}

VkBuffer Buffer::UseForCommands() {
    // BeginWrite later compares this stamp with batchesFinished to tell whether the storage may
    // still be read.
    current_->lastUse = gpu_.batchSerial.load();
    return current_->host.buffer;
}

uint8_t* Buffer::BeginWrite(bool keepContents) {
    // Storage of a batch that may still run is in use: the one recording and the one a Flush left running.
    const uint64_t finished = gpu_.batchesFinished.load();
    // Example: with lastUse 7 and 7 batches finished, the write goes in place. With lastUse 8, the
    // storage is renamed.
    if (current_->lastUse <= finished) {
        return current_->host.data;
    }
    const uint64_t serial = gpu_.batchSerial.load();
    // A new batch serial means the free set may have grown, so the search restarts at the first
    // storage.
    if (searchSerial_ != serial) {
        searchSerial_ = serial;
        searchFrom_ = 0;
    }
    Storage* next = nullptr;
    // searchFrom_ moves past the storage picked here, so the next rename in this batch does not
    // return it again.
    for (; searchFrom_ < storage_.size(); ++searchFrom_) {
        if (storage_[searchFrom_]->lastUse <= finished) {
            next = storage_[searchFrom_++].get();
            break;
        }
    }
    if (next == nullptr) {
        next = NewStorage();
        if (next == nullptr) {
            return current_->host.data; // out of memory: write in place rather than lose the data
        }
    }
    // The whole ByteWidth is copied, so a partial write still sees the rest of the old contents.
    if (keepContents) {
        std::memcpy(next->host.data, current_->host.data, desc_.ByteWidth);
    }
    current_ = next;
    return current_->host.data;
}

// ---- Texture2D ----

namespace {

TextureShape ShapeOf(const D3D11_TEXTURE2D_DESC& desc) {
    TextureShape shape = CommonShape(desc, D3D11_RESOURCE_DIMENSION_TEXTURE2D);
    shape.height = desc.Height;
    shape.arraySize = desc.ArraySize;
    return shape;
}

} // namespace

Texture2D::Texture2D(Device* device, const D3D11_TEXTURE2D_DESC& desc)
    : Texture(device, ShapeOf(desc)), desc_(desc) {
    // Either shared flag gives the texture a SharedSurface; a texture without them has none.
    if ((desc.MiscFlags & (D3D11_RESOURCE_MISC_SHARED_NTHANDLE | D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX)) !=
        0) {
        surface_ = std::make_unique<SharedSurface>(*this);
    }
}

Texture2D::~Texture2D() {
    // The legacy shared handle must stop resolving to this texture before it is gone.
    ForgetLegacySharedHandle(this);
}

HRESULT Texture2D::Validate(const D3D11_TEXTURE2D_DESC& desc, const D3D11_SUBRESOURCE_DATA* data) {
    const FormatInfo& format = GetFormatInfo(desc.Format);
    if (format.vkFormat == VK_FORMAT_UNDEFINED) {
        return E_INVALIDARG;
    }
    if (desc.Width == 0 || desc.Height == 0 || desc.Width > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION ||
        desc.Height > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION) {
        return E_INVALIDARG;
    }
    if (desc.ArraySize == 0 || desc.ArraySize > D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION) {
        return E_INVALIDARG;
    }
    // MipLevels 0 passes here, and Create fills in the full chain for the larger side.
    if (desc.MipLevels > MaxMipLevels(std::max(desc.Width, desc.Height))) {
        return E_INVALIDARG;
    }
    if (desc.SampleDesc.Count != 1 || desc.SampleDesc.Quality != 0) {
        return E_INVALIDARG; // the layer has no multisampling
    }
    // A cube needs a square face and a whole number of six-face groups in ArraySize.
    if ((desc.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0 &&
        (desc.ArraySize % 6 != 0 || desc.Width != desc.Height)) {
        return E_INVALIDARG;
    }
    const UINT bind = desc.BindFlags;
    const UINT known = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL;
    if ((bind & ~known) != 0) {
        return E_INVALIDARG;
    }
    // Depth-stencil binding needs a depth format and cannot be combined with render-target
    // binding.
    if ((bind & D3D11_BIND_DEPTH_STENCIL) != 0 && (!format.depth || (bind & D3D11_BIND_RENDER_TARGET) != 0)) {
        return E_INVALIDARG;
    }
    if ((bind & D3D11_BIND_RENDER_TARGET) != 0 && (format.depth || format.compressed)) {
        return E_INVALIDARG;
    }
    switch (desc.Usage) {
    case D3D11_USAGE_DEFAULT:
        if (desc.CPUAccessFlags != 0) {
            return E_INVALIDARG;
        }
        break;
    case D3D11_USAGE_IMMUTABLE:
        if (data == nullptr || desc.CPUAccessFlags != 0) {
            return E_INVALIDARG;
        }
        break;
    case D3D11_USAGE_DYNAMIC:
        // Only staging textures are mapped by this layer.
        return E_INVALIDARG;
    // A staging texture has no binds, only READ and/or WRITE access, and no cube flag.
    case D3D11_USAGE_STAGING:
        if (bind != 0 || desc.CPUAccessFlags == 0 ||
            (desc.CPUAccessFlags & ~(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE)) != 0 ||
            (desc.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0) {
            return E_INVALIDARG;
        }
        break;
    default:
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT Texture2D::Create(Device* device, const D3D11_TEXTURE2D_DESC& requested,
                          const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture2D** out) {
    HRESULT hr = Validate(requested, data);
    if (FAILED(hr)) {
        return hr;
    }
    D3D11_TEXTURE2D_DESC desc = requested;
    // The full chain is resolved before the data check, because it sets how many initial-data
    // entries there are.
    if (desc.MipLevels == 0) {
        desc.MipLevels = MaxMipLevels(std::max(desc.Width, desc.Height));
    }
    if (data != nullptr) {
        const FormatInfo& format = GetFormatInfo(desc.Format);
        // Initial data is indexed mip-fastest. With 3 mips, entry 4 is slice 1, mip 1. Only the
        // row pitch is checked, against the width of that mip.
        for (UINT sub = 0; sub < desc.MipLevels * desc.ArraySize; ++sub) {
            const UINT mip = sub % desc.MipLevels;
            if (data[sub].pSysMem == nullptr ||
                data[sub].SysMemPitch < RowPitchOf(format, std::max(1u, desc.Width >> mip))) {
                return E_INVALIDARG;
            }
        }
    }
    if (out == nullptr) {
        return S_FALSE;
    }
    auto* texture = new Texture2D(device, desc);
    hr = texture->Initialise(data);
    if (FAILED(hr)) {
        texture->Release();
        return hr;
    }
    *out = texture;
    return S_OK;
}

// Every DXGI interface resolves to the IDXGIResource1 base, and IDXGIKeyedMutex only when the
// keyed-mutex flag was given. A miss leaves *object null and adds no reference.
HRESULT Texture2D::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (riid == IID_IUnknown || riid == IID_ID3D11DeviceChild || riid == IID_ID3D11Resource ||
        riid == IID_ID3D11Texture2D) {
        *object = static_cast<ID3D11Texture2D*>(this);
    } else if (riid == IID_IDXGIObject || riid == IID_IDXGIDeviceSubObject || riid == IID_IDXGIResource ||
               riid == IID_IDXGIResource1) {
        *object = static_cast<IDXGIResource1*>(this);
    } else if (riid == IID_IDXGIKeyedMutex && HasKeyedMutex()) {
        *object = static_cast<IDXGIKeyedMutex*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

// GetType's dimension picks the class, so a resource of another dimension gives null.
Buffer* AsBuffer(ID3D11Resource* resource) {
    return ResourceAs<Buffer, ID3D11Buffer, D3D11_RESOURCE_DIMENSION_BUFFER>(resource);
}

Texture2D* AsTexture2D(ID3D11Resource* resource) {
    return ResourceAs<Texture2D, ID3D11Texture2D, D3D11_RESOURCE_DIMENSION_TEXTURE2D>(resource);
}

} // namespace kest::d3d11
