// Run-time HLSL compilation. The code blobs hold the layer's shader bytecode
// (kest_platform/shader_bytecode.h), which only this layer's Direct3D 11 device reads.
#pragma once

#include "d3dcommon.h"

// Flags1 values the layer accepts. Debug and optimisation choices do not change what a shader computes;
// column-major packing is the default anyway. Any other bit makes the call fail.
#define D3DCOMPILE_DEBUG (1 << 0)
#define D3DCOMPILE_SKIP_VALIDATION (1 << 1)
#define D3DCOMPILE_SKIP_OPTIMIZATION (1 << 2)
#define D3DCOMPILE_PACK_MATRIX_COLUMN_MAJOR (1 << 4)
#define D3DCOMPILE_ENABLE_STRICTNESS (1 << 11)
#define D3DCOMPILE_OPTIMIZATION_LEVEL0 (1 << 14)
#define D3DCOMPILE_OPTIMIZATION_LEVEL1 0
#define D3DCOMPILE_OPTIMIZATION_LEVEL2 ((1 << 14) | (1 << 15))
#define D3DCOMPILE_OPTIMIZATION_LEVEL3 (1 << 15)
#define D3DCOMPILE_WARNINGS_ARE_ERRORS (1 << 18)

// Compiles HLSL text for one entry point and profile (vs_4_0, vs_5_0, ps_4_0, ps_5_0). The text ends at its
// first zero byte or after SrcDataSize bytes. Diagnostics, warnings included, come back in *ppErrorMsgs as
// zero-terminated text; errors fail the call and give no code, warnings alone give code and S_OK.
// pInclude must be null: the layer has no include handling.
STDAPI D3DCompile(LPCVOID pSrcData, SIZE_T SrcDataSize, LPCSTR pSourceName, const D3D_SHADER_MACRO* pDefines,
                  ID3DInclude* pInclude, LPCSTR pEntrypoint, LPCSTR pTarget, UINT Flags1, UINT Flags2,
                  ID3DBlob** ppCode, ID3DBlob** ppErrorMsgs);

// As D3DCompile, with the text read from a file (a missing file gives
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)).
STDAPI D3DCompileFromFile(LPCWSTR pFileName, const D3D_SHADER_MACRO* pDefines, ID3DInclude* pInclude,
                          LPCSTR pEntrypoint, LPCSTR pTarget, UINT Flags1, UINT Flags2, ID3DBlob** ppCode,
                          ID3DBlob** ppErrorMsgs);

// A zero-filled blob of Size bytes.
STDAPI D3DCreateBlob(SIZE_T Size, ID3DBlob** ppBlob);
