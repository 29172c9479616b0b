/*
 * Checks a DDS image's description against Direct3D 11 limits, points subresource records into its
 * pixel bytes and creates its texture and shader resource view. CreateTextureFromDdsData reads the
 * DX10 or the legacy header to get the dimension, format, array size and mip count, and rejects
 * anything past the limit constants. It then allocates one record per mip level per array element.
 * A lambda fills those records with FillDdsInitData and passes them to CreateDdsResources, which
 * builds the description for that dimension. If creation fails and the caller set no size limit,
 * the lambda runs again with a cap based on the device's feature level, dropping the largest
 * levels.
 */
#include "DdsTextureCreation.h"

#include <memory>
#include <new>

#include "DdsFormat.h"
#include "TextureOutputs.h"
#include "DdsPixelFormat.h"

namespace Toolkit {

namespace {

// The end-of-file code reports pixel data shorter than the levels need; the other two report
// formats or layouts that are not handled and headers that contradict themselves.
const HRESULT HRESULT_END_OF_FILE = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
const HRESULT HRESULT_NOT_SUPPORTED = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
const HRESULT HRESULT_INVALID_DATA = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// These are held in 64 bits because the header values they are compared with are widened to 64
// bits before any multiplication.
constexpr uint64_t MAX_MIP_LEVELS = D3D11_REQ_MIP_LEVELS;
constexpr uint64_t MAX_ARRAY_SIZE = D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION;
constexpr uint64_t MAX_1D_WIDTH = D3D11_REQ_TEXTURE1D_U_DIMENSION;
constexpr uint64_t MAX_2D_SIZE = D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION;
constexpr uint64_t MAX_3D_SIZE = D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION;

// A view mip count of all bits set (-1) asks Direct3D for every level from the most detailed down,
// so a texture created with mipCount 0 still gets a view over all its levels.
UINT ViewMipLevels(size_t mipCount) {
    return mipCount == 0 ? static_cast<UINT>(-1) : static_cast<UINT>(mipCount);
}

// The size limit of the retry: the largest texture the device's feature level is sure to take.
size_t FeatureLevelMaxSize(ID3D11Device* d3dDevice, uint32_t resDim, bool isCubeMap) {
    // Cube maps on the two lowest feature levels get a cap below that of other 2D textures;
    // volumes always get their own smaller cap.
    const bool volume = resDim == D3D11_RESOURCE_DIMENSION_TEXTURE3D;
    switch (d3dDevice->GetFeatureLevel()) {
    case D3D_FEATURE_LEVEL_9_1:
    case D3D_FEATURE_LEVEL_9_2:
        return isCubeMap ? 512 : volume ? 256 : 2048;
    case D3D_FEATURE_LEVEL_9_3:
        return volume ? 256 : 4096;
    default:
        return volume ? 2048 : 8192;
    }
}

} // namespace

// Records are written element by element, each with its kept levels in order, so record index is j
// times the kept level count plus the level. Every element has the same sizes, so each skips the
// same levels. Example: 1024 by 1024 with 11 levels and maxsize 256 skips 1024 and 512, keeps 256
// down to 1, sets twidth 256 and skipMip 2.
HRESULT FillDdsInitData(size_t width, size_t height, size_t depth, size_t mipCount, size_t arraySize,
                        DXGI_FORMAT format, size_t maxsize, size_t bitSize, const uint8_t* bitData,
                        size_t& twidth, size_t& theight, size_t& tdepth, size_t& skipMip,
                        D3D11_SUBRESOURCE_DATA* initData) {
    if (bitData == nullptr || initData == nullptr) {
        return E_POINTER;
    }
    // Outputs are cleared first, so a failure part-way leaves zeros rather than values from an
    // earlier call.
    skipMip = 0;
    twidth = 0;
    theight = 0;
    tdepth = 0;

    // Offsets, not pointers, walk the data, so that no pointer is ever formed beyond its end.
    uint64_t offset = 0;
    size_t index = 0;
    bool sizeSet = false;
    for (size_t j = 0; j < arraySize; ++j) {
        uint64_t w = width;
        uint64_t h = height;
        uint64_t d = depth;
        for (size_t i = 0; i < mipCount; ++i) {
            uint64_t numBytes = 0;
            uint64_t rowBytes = 0;
            // numBytes is one 2D slice of the level and rowBytes its row pitch; a volume level
            // holds d such slices.
            if (FAILED(GetDdsSurfaceInfo(w, h, format, &numBytes, &rowBytes, nullptr))) {
                return HRESULT_END_OF_FILE; // more bytes than any image can hold
            }
            // Guards numBytes times d against wrapping in 64 bits before the product is used as a
            // byte count.
            if (d != 0 && numBytes > UINT64_MAX / d) {
                return HRESULT_END_OF_FILE;
            }
            const uint64_t levelBytes = numBytes * d;
            // Invariant: offset never exceeds bitSize, so the subtraction cannot wrap; writing
            // offset + levelBytes instead could overflow.
            if (levelBytes > bitSize - offset) {
                return HRESULT_END_OF_FILE;
            }

            // A single-level image is always kept, even when too large, because dropping its only
            // level would leave nothing to create.
            if (mipCount <= 1 || maxsize == 0 || (w <= maxsize && h <= maxsize && d <= maxsize)) {
                // The first kept level sets the texture size; later levels and elements only add
                // records.
                if (!sizeSet) {
                    sizeSet = true;
                    twidth = static_cast<size_t>(w);
                    theight = static_cast<size_t>(h);
                    tdepth = static_cast<size_t>(d);
                }
                // Direct3D takes pitches as 32-bit values; no texture with a larger surface can be made.
                if (rowBytes > UINT32_MAX || numBytes > UINT32_MAX) {
                    return E_OUTOFMEMORY;
                }
                initData[index].pSysMem = bitData + offset;
                initData[index].SysMemPitch = static_cast<UINT>(rowBytes);
                initData[index].SysMemSlicePitch = static_cast<UINT>(numBytes);
                ++index;
            } else if (j == 0) {
                // Counted for the first element only, because every other element skips the same
                // number of levels.
                ++skipMip;
            }

            // The offset moves past skipped levels as well, because their bytes still sit in the
            // data ahead of the next kept level.
            offset += levelBytes;
            // Each dimension halves with floor division and stops at 1, for example 5, 2, 1, 1.
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
            d = d > 1 ? d / 2 : 1;
        }
    }
    // E_FAIL when no record was written, for example when arraySize or mipCount is zero.
    return index > 0 ? S_OK : E_FAIL;
}

// mipCount, arraySize and the sizes arrive already within Direct3D's limits, so the casts to UINT
// keep their values. The creation result, the created texture and the view description go to
// FinishResources.
HRESULT CreateDdsResources(ID3D11Device* d3dDevice, uint32_t resDim, size_t width, size_t height,
                           size_t depth, size_t mipCount, size_t arraySize, DXGI_FORMAT format,
                           D3D11_USAGE usage, unsigned int bindFlags, unsigned int cpuAccessFlags,
                           unsigned int miscFlags, bool forceSRGB, bool isCubeMap,
                           const D3D11_SUBRESOURCE_DATA* initData, ID3D11Resource** texture,
                           ID3D11ShaderResourceView** textureView) {
    if (d3dDevice == nullptr) {
        return E_POINTER;
    }
    // The format is replaced before both descriptions are filled, so the texture and its view get
    // the same sRGB format.
    if (forceSRGB) {
        format = MakeSrgbFormat(format);
    }
    // Without this, a caller-supplied cube flag would reach 1D, 3D and non-cube 2D textures. The
    // cube flag is added back only for cube maps.
    const UINT plainMiscFlags = miscFlags & ~static_cast<UINT>(D3D11_RESOURCE_MISC_TEXTURECUBE);

    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
    viewDesc.Format = format;

    switch (resDim) {
    case D3D11_RESOURCE_DIMENSION_TEXTURE1D: {
        D3D11_TEXTURE1D_DESC desc{};
        desc.Width = static_cast<UINT>(width);
        desc.MipLevels = static_cast<UINT>(mipCount);
        desc.ArraySize = static_cast<UINT>(arraySize);
        desc.Format = format;
        desc.Usage = usage;
        desc.BindFlags = bindFlags;
        desc.CPUAccessFlags = cpuAccessFlags;
        desc.MiscFlags = plainMiscFlags;

        if (arraySize > 1) {
            viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE1DARRAY;
            viewDesc.Texture1DArray.MipLevels = ViewMipLevels(desc.MipLevels);
            viewDesc.Texture1DArray.ArraySize = static_cast<UINT>(arraySize);
        } else {
            viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE1D;
            viewDesc.Texture1D.MipLevels = ViewMipLevels(desc.MipLevels);
        }
        ID3D11Texture1D* created = nullptr;
        const HRESULT hr = d3dDevice->CreateTexture1D(&desc, initData, &created);
        return FinishResources(d3dDevice, hr, created, viewDesc, texture, textureView);
    }

    case D3D11_RESOURCE_DIMENSION_TEXTURE2D: {
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = static_cast<UINT>(width);
        desc.Height = static_cast<UINT>(height);
        desc.MipLevels = static_cast<UINT>(mipCount);
        desc.ArraySize = static_cast<UINT>(arraySize);
        desc.Format = format;
        desc.SampleDesc.Count = 1;
        desc.SampleDesc.Quality = 0;
        desc.Usage = usage;
        desc.BindFlags = bindFlags;
        desc.CPUAccessFlags = cpuAccessFlags;
        desc.MiscFlags = isCubeMap ? (miscFlags | D3D11_RESOURCE_MISC_TEXTURECUBE) : plainMiscFlags;

        if (isCubeMap) {
            // arraySize counts faces here, six per cube. Example: 12 faces give a cube array view
            // with NumCubes 2, while 6 faces give a plain cube view.
            if (arraySize > 6) {
                viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBEARRAY;
                viewDesc.TextureCubeArray.MipLevels = ViewMipLevels(desc.MipLevels);
                viewDesc.TextureCubeArray.NumCubes = static_cast<UINT>(arraySize / 6);
            } else {
                viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
                viewDesc.TextureCube.MipLevels = ViewMipLevels(desc.MipLevels);
            }
        } else if (arraySize > 1) {
            viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
            viewDesc.Texture2DArray.MipLevels = ViewMipLevels(desc.MipLevels);
            viewDesc.Texture2DArray.ArraySize = static_cast<UINT>(arraySize);
        } else {
            viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
            viewDesc.Texture2D.MipLevels = ViewMipLevels(desc.MipLevels);
        }
        ID3D11Texture2D* created = nullptr;
        const HRESULT hr = d3dDevice->CreateTexture2D(&desc, initData, &created);
        return FinishResources(d3dDevice, hr, created, viewDesc, texture, textureView);
    }

    case D3D11_RESOURCE_DIMENSION_TEXTURE3D: {
        D3D11_TEXTURE3D_DESC desc{};
        desc.Width = static_cast<UINT>(width);
        desc.Height = static_cast<UINT>(height);
        desc.Depth = static_cast<UINT>(depth);
        desc.MipLevels = static_cast<UINT>(mipCount);
        desc.Format = format;
        desc.Usage = usage;
        desc.BindFlags = bindFlags;
        desc.CPUAccessFlags = cpuAccessFlags;
        desc.MiscFlags = plainMiscFlags;

        viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
        viewDesc.Texture3D.MipLevels = ViewMipLevels(desc.MipLevels);
        ID3D11Texture3D* created = nullptr;
        const HRESULT hr = d3dDevice->CreateTexture3D(&desc, initData, &created);
        return FinishResources(d3dDevice, hr, created, viewDesc, texture, textureView);
    }

    // Any dimension other than 1D, 2D or 3D gets E_FAIL here. CreateTextureFromDdsData passes only
    // those three.
    default:
        return E_FAIL;
    }
}

// Up to the allocation, failures are codes for unsupported or invalid headers. Data and creation
// errors come from the fill-and-create lambda.
HRESULT CreateTextureFromDdsData(ID3D11Device* d3dDevice, const DdsHeaders& headers, const uint8_t* bitData,
                                 size_t bitSize, size_t maxsize, D3D11_USAGE usage, unsigned int bindFlags,
                                 unsigned int cpuAccessFlags, unsigned int miscFlags, bool forceSRGB,
                                 ID3D11Resource** texture, ID3D11ShaderResourceView** textureView) {
    const DDS_HEADER& header = headers.header;
    uint64_t width = header.width;
    uint64_t height = header.height;
    uint64_t depth = header.depth;
    // A header mip count of 0 means the image has one level.
    uint64_t mipCount = header.mipMapCount == 0 ? 1 : header.mipMapCount;
    // Counted in 64 bits: a cube array's six faces per cube must not wrap a huge count to a small one.
    uint64_t arraySize = 1;
    uint32_t resDim = D3D11_RESOURCE_DIMENSION_UNKNOWN;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    bool isCubeMap = false;

    if (headers.hasDx10) {
        const DDS_HEADER_DXT10& dx10 = headers.dx10;
        arraySize = dx10.arraySize;
        // A DX10 array size of zero is invalid, since it would leave no subresources.
        if (arraySize == 0) {
            return HRESULT_INVALID_DATA;
        }
        format = static_cast<DXGI_FORMAT>(dx10.dxgiFormat);
        // The four palette and video formats are rejected by name; any other format whose bits per
        // pixel is unknown is rejected too.
        switch (format) {
        case DXGI_FORMAT_AI44:
        case DXGI_FORMAT_IA44:
        case DXGI_FORMAT_P8:
        case DXGI_FORMAT_A8P8:
            return HRESULT_NOT_SUPPORTED;
        default:
            if (DxgiBitsPerPixel(format) == 0) {
                return HRESULT_NOT_SUPPORTED;
            }
        }
        switch (dx10.resourceDimension) {
        case D3D11_RESOURCE_DIMENSION_TEXTURE1D:
            // A 1D texture may declare a height only if that height is 1; its height and depth are
            // then forced to 1.
            if ((header.flags & DDS_HEADER_FLAGS_HEIGHT) && height != 1) {
                return HRESULT_INVALID_DATA;
            }
            height = 1;
            depth = 1;
            break;
        case D3D11_RESOURCE_DIMENSION_TEXTURE2D:
            if (dx10.miscFlag & DDS_RESOURCE_MISC_TEXTURECUBE) {
                // The DX10 array size counts cubes, and the count becomes faces here: 2 cubes give
                // 12.
                arraySize *= 6;
                isCubeMap = true;
            }
            depth = 1;
            break;
        case D3D11_RESOURCE_DIMENSION_TEXTURE3D:
            // A 3D resource must carry the volume flag, and volume arrays are not supported.
            if (!(header.flags & DDS_HEADER_FLAGS_VOLUME)) {
                return HRESULT_INVALID_DATA;
            }
            if (arraySize > 1) {
                return HRESULT_NOT_SUPPORTED;
            }
            break;
        default:
            return HRESULT_NOT_SUPPORTED;
        }
        resDim = dx10.resourceDimension;
    } else {
        // Legacy images carry no array size: a volume is one 3D texture, a cube map exactly six
        // faces, anything else one 2D texture.
        format = DxgiFormatFromDdsPixelFormat(header.ddspf);
        if (format == DXGI_FORMAT_UNKNOWN) {
            return HRESULT_NOT_SUPPORTED;
        }
        if (header.flags & DDS_HEADER_FLAGS_VOLUME) {
            resDim = D3D11_RESOURCE_DIMENSION_TEXTURE3D;
        } else {
            if (header.caps2 & DDS_CUBEMAP) {
                // A cube map that lacks any of its six faces is refused rather than padded.
                if ((header.caps2 & DDS_CUBEMAP_ALLFACES) != DDS_CUBEMAP_ALLFACES) {
                    return HRESULT_NOT_SUPPORTED;
                }
                arraySize = 6;
                isCubeMap = true;
            }
            depth = 1;
            resDim = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
        }
    }

    if (mipCount > MAX_MIP_LEVELS) {
        return HRESULT_NOT_SUPPORTED;
    }
    switch (resDim) {
    case D3D11_RESOURCE_DIMENSION_TEXTURE1D:
        if (arraySize > MAX_ARRAY_SIZE || width > MAX_1D_WIDTH) {
            return HRESULT_NOT_SUPPORTED;
        }
        break;
    case D3D11_RESOURCE_DIMENSION_TEXTURE2D:
        if (arraySize > MAX_ARRAY_SIZE || width > MAX_2D_SIZE || height > MAX_2D_SIZE) {
            return HRESULT_NOT_SUPPORTED;
        }
        break;
    case D3D11_RESOURCE_DIMENSION_TEXTURE3D:
        if (arraySize > 1 || width > MAX_3D_SIZE || height > MAX_3D_SIZE || depth > MAX_3D_SIZE) {
            return HRESULT_NOT_SUPPORTED;
        }
        break;
    default:
        return HRESULT_NOT_SUPPORTED;
    }

    const uint64_t recordCount = mipCount * arraySize; // both bounded above, so no overflow
    // On 32-bit builds, size_t can be smaller than the record count times the record size, so that
    // product is checked before allocating.
    if (recordCount > SIZE_MAX / sizeof(D3D11_SUBRESOURCE_DATA)) {
        return E_OUTOFMEMORY;
    }
    // The non-throwing new returns null on failure, and that is reported as E_OUTOFMEMORY.
    std::unique_ptr<D3D11_SUBRESOURCE_DATA[]> initData(
        new (std::nothrow) D3D11_SUBRESOURCE_DATA[static_cast<size_t>(recordCount)]);
    if (!initData) {
        return E_OUTOFMEMORY;
    }

    // Set only when filling fails, so that a data error is returned as it is. A retry is tried
    // only after a creation error.
    bool fillFailed = false;
    // Each call overwrites the same record buffer. The retry writes at most as many records as the
    // first call, since skipped levels write none.
    auto fillAndCreate = [&](size_t limit) {
        size_t twidth = 0;
        size_t theight = 0;
        size_t tdepth = 0;
        size_t skipMip = 0;
        HRESULT hr = FillDdsInitData(static_cast<size_t>(width), static_cast<size_t>(height),
                                     static_cast<size_t>(depth), static_cast<size_t>(mipCount),
                                     static_cast<size_t>(arraySize), format, limit, bitSize, bitData, twidth,
                                     theight, tdepth, skipMip, initData.get());
        if (FAILED(hr)) {
            fillFailed = true;
            return hr;
        }
        // The texture gets the level count minus the skipped levels, and the kept levels start at
        // twidth by theight.
        return CreateDdsResources(d3dDevice, resDim, twidth, theight, tdepth,
                                  static_cast<size_t>(mipCount) - skipMip, static_cast<size_t>(arraySize),
                                  format, usage, bindFlags, cpuAccessFlags, miscFlags, forceSRGB, isCubeMap,
                                  initData.get(), texture, textureView);
    };

    HRESULT hr = fillAndCreate(maxsize);
    // A device of a lower feature level may refuse the full-size image yet take its smaller levels.
    if (FAILED(hr) && !fillFailed && maxsize == 0 && mipCount > 1 && d3dDevice != nullptr) {
        // Example: a 4096 square 2D texture with 13 levels on feature level 9_1 gets the cap 2048.
        // The 4096 level is skipped, and creation is tried again with 12 levels from 2048 down.
        hr = fillAndCreate(FeatureLevelMaxSize(d3dDevice, resDim, isCubeMap));
    }
    return hr;
}

} // namespace Toolkit
