// Finding the implementation behind a resource interface of this layer.
#pragma once

#include "d3d11.h"

namespace kest::d3d11 {

// Each resource class has its own dimension, so GetType tells which class made a resource; null when the
// resource is of another dimension.
template <class Impl, class Interface, D3D11_RESOURCE_DIMENSION kDimension>
Impl* ResourceAs(ID3D11Resource* resource) {
    if (resource == nullptr) {
        return nullptr;
    }
    D3D11_RESOURCE_DIMENSION dimension;
    resource->GetType(&dimension);
    return dimension == kDimension ? static_cast<Impl*>(static_cast<Interface*>(resource)) : nullptr;
}

} // namespace kest::d3d11
