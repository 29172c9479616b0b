// Feeds arbitrary bytes to the DDS loader, from memory, on one device made for the whole run.
#include <cstddef>
#include <cstdint>

#include <d3d11.h>

#include "DDSTextureLoader.h"
#include "fuzz_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ID3D11Device* device = FuzzDevice();
    ID3D11Resource* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    const HRESULT hr = Toolkit::CreateDDSTextureFromMemory(device, data, size, &texture, &view);
    ReleaseLoaded(hr, texture, view);
    return 0;
}
