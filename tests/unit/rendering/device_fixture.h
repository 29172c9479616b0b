// A Direct3D device and immediate context per test, and the helpers the rendering tests share.
#pragma once

#include <d3d11_1.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Fails the running test when the Vulkan validation layer reported anything during it.
void ExpectNoValidationMessages();

// Releases the COM object it holds.
template <class T>
class Com {
public:
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() { Reset(); }
    void Reset() {
        if (p) {
            p->Release();
            p = nullptr;
        }
    }
    T** operator&() {
        Reset();
        return &p;
    }
    T* operator->() const { return p; }
    T* get() const { return p; }
    operator T*() const { return p; }
    T* p = nullptr;
};

struct Pixel {
    uint8_t r, g, b, a;
    bool operator==(const Pixel&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Pixel& pixel);

// The pixel at (x, y) of a 4-byte-per-pixel texture, after the work recorded on the context.
Pixel ReadPixel(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Resource* texture, UINT x, UINT y);

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name;
    bool hadValue = false;
    std::string previous;
};

// Collects the debugger output while it lives.
class DebugOutputCapture {
public:
    DebugOutputCapture();
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    std::vector<std::string> texts;

private:
    std::function<void(const std::string&)> previous;
};

class DeviceTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A render-target texture of R8G8B8A8_UNORM, with its view bound and a viewport over it.
    void BindTarget(UINT width, UINT height);

    Com<ID3D11Device> device;
    Com<ID3D11DeviceContext> context;
    Com<ID3D11Texture2D> target;
    Com<ID3D11RenderTargetView> targetView;
};
