/*
 * Reads a DirectDraw Surface file whole and checks its headers with GetDdsHeaders before handing
 * the bytes to the caller.
 */
#include "DdsFile.h"

#include "BinaryReader.h"

namespace Toolkit {

HRESULT ReadDdsFile(const wchar_t* fileName, std::unique_ptr<uint8_t[]>& ddsData, DdsHeaders* headers,
                    const uint8_t** bitData, size_t* bitSize) {
    if (fileName == nullptr || headers == nullptr || bitData == nullptr || bitSize == nullptr) {
        return E_POINTER;
    }
    ddsData.reset();
    *bitData = nullptr;
    *bitSize = 0;

    std::unique_ptr<uint8_t[]> buffer;
    size_t fileSize = 0;
    const HRESULT read = BinaryReader::ReadEntireFile(fileName, buffer, &fileSize);
    if (FAILED(read)) {
        return read;
    }
    if (fileSize < DDS_MIN_IMAGE_SIZE) {
        return E_FAIL;
    }

    const HRESULT hr = GetDdsHeaders(buffer.get(), fileSize, headers, bitData, bitSize);
    if (FAILED(hr)) {
        return hr;
    }
    // Moving the unique_ptr keeps the same array, so bitData stays valid; on any failure ddsData
    // stays empty.
    ddsData = std::move(buffer);
    return S_OK;
}

} // namespace Toolkit
