// A Direct3D 11 device and its immediate context for each test; at the end both are released and the test
// fails if the validation layer reported anything.
#pragma once

#include <d3d11_1.h>
#include <gtest/gtest.h>

#include <vector>

#include "com_holder.h"

class D3D11DeviceTest : public testing::Test {
protected:
    // Feature level 11.1 or 11.0, with BGRA support.
    D3D11DeviceTest();
    D3D11DeviceTest(std::vector<D3D_FEATURE_LEVEL> featureLevels, UINT creationFlags);

    void SetUp() override;
    // Derived fixtures release what they made before they call this.
    void TearDown() override;

    // A render target of R8G8B8A8_UNORM with its view, bound with a viewport over all of it.
    void BindTarget(UINT width, UINT height);

    Com<ID3D11Device> device;
    Com<ID3D11DeviceContext> context;
    Com<ID3D11Texture2D> target;
    Com<ID3D11RenderTargetView> targetView;

private:
    std::vector<D3D_FEATURE_LEVEL> featureLevels_;
    UINT creationFlags_ = 0;
};
