// The sprite batch's shaders. Vertices arrive in pixels; the vertex shader applies the batch's transform, four
// rows that a point (x, y, z, w) combines as x * row 0 + y * row 1 + z * row 2 + w * row 3. The pixel shader
// multiplies the texture's (premultiplied) colour by the vertex colour.

cbuffer Parameters : register(b0)
{
    float4 transformRows[4];
};

Texture2D<float4> Texture : register(t0);
SamplerState TextureSampler : register(s0);

struct SpriteVertexInput
{
    float4 color : COLOR0;
    float2 texCoord : TEXCOORD0;
    float4 position : SV_Position;
};

struct SpriteVertexOutput
{
    float4 color : COLOR0;
    float2 texCoord : TEXCOORD0;
    float4 position : SV_Position;
};

struct SpritePixelInput
{
    float4 color : COLOR0;
    float2 texCoord : TEXCOORD0;
};

SpriteVertexOutput SpriteVertexShader(SpriteVertexInput input)
{
    SpriteVertexOutput output;
    output.color = input.color;
    output.texCoord = input.texCoord;
    output.position = input.position.x * transformRows[0] + input.position.y * transformRows[1] +
                      input.position.z * transformRows[2] + input.position.w * transformRows[3];
    return output;
}

float4 SpritePixelShader(SpritePixelInput input) : SV_Target0
{
    return Texture.Sample(TextureSampler, input.texCoord) * input.color;
}
