// A device and its immediate context for each test, helpers to compile shaders, make render targets and read
// pixels back.
#pragma once

#include <d3d11_1.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

void ExpectNoValidationMessages();

// Releases a COM pointer it holds.
template <class T>
class Com {
public:
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() { Reset(); }
    void Reset() {
        if (p != nullptr) {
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

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgba& c);

struct Image {
    UINT width = 0;
    UINT height = 0;
    UINT rowPitch = 0;
    std::vector<uint8_t> bytes;
    Rgba At(UINT x, UINT y) const;
};

// The 40-byte vertex of the system's meshes.
struct Vertex {
    float position[3];
    float uvR[2];
    float uvG[2];
    float uvB[2];
    float chroma;
};
static_assert(sizeof(Vertex) == 40);

// The five-element layout that goes with it.
extern const D3D11_INPUT_ELEMENT_DESC kVertexLayout[5];

class D3D11Test : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::vector<uint8_t> Compile(const std::string& source, const char* entry, const char* profile);
    // A render target of R8G8B8A8_UNORM with its view, bound with a full viewport.
    void MakeTarget(UINT width, UINT height);
    Image Read(ID3D11Resource* texture);
    ID3D11Buffer* MakeVertexBuffer(const std::vector<Vertex>& vertices,
                                   D3D11_USAGE usage = D3D11_USAGE_DEFAULT);
    // Compiles `source` (entry points "main" and "PShader") and binds both stages with the vertex layout.
    void BindProgram(const std::string& source);
    void Draw(const std::vector<Vertex>& vertices);

    Com<ID3D11Device> device;
    Com<ID3D11DeviceContext> context;
    Com<ID3D11Texture2D> target;
    Com<ID3D11RenderTargetView> targetView;
    Com<ID3D11VertexShader> vs;
    Com<ID3D11PixelShader> ps;
    Com<ID3D11InputLayout> layout;
    std::vector<ID3D11Buffer*> buffers; // released at the end of the test
};
