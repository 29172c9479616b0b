// Reading DDS images from files: the system's errors as HRESULTs, short files and bad headers refused.
#include <gtest/gtest.h>

#include <algorithm>

#include "DdsFile.h"
#include "dds_image_builder.h"
#include "temp_folder.h"
#include "wide_text.h"

using namespace Toolkit;

namespace {

// Wraps ReadDdsFile and returns its HRESULT. On success, bits must point 128 bytes into data, or
// 148 bytes when a DX10 header is present. On failure, both data and bits must be null. The
// headers and pixel size are copied out only when asked for.
HRESULT Read(const std::wstring& name, DdsHeaders* headers = nullptr, size_t* bitSize = nullptr) {
    std::unique_ptr<uint8_t[]> data;
    DdsHeaders found{};
    const uint8_t* bits = nullptr;
    size_t size = 0;
    const HRESULT hr = ReadDdsFile(name.c_str(), data, &found, &bits, &size);
    if (SUCCEEDED(hr)) {
        EXPECT_EQ(bits, data.get() + (found.hasDx10 ? 148 : 128));
    } else {
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(bits, nullptr);
    }
    if (headers != nullptr) {
        *headers = found;
    }
    if (bitSize != nullptr) {
        *bitSize = size;
    }
    return hr;
}

// An 8×4 BC1 image is two 8-byte blocks, so bitSize counts exactly the 16 bytes after the headers.
TEST(DdsFile, ReadsHeadersAndFindsThePixels) {
    TempFolder dir;
    const auto path =
        dir.Write("plain.dds", DdsImageBuilder::FourCC('D', 'X', 'T', '1', 8, 4).Pixels(16).Build());
    DdsHeaders headers{};
    size_t bitSize = 0;
    ASSERT_EQ(Read(Wide(path), &headers, &bitSize), S_OK);
    EXPECT_FALSE(headers.hasDx10);
    EXPECT_EQ(headers.header.width, 8u);
    EXPECT_EQ(headers.header.height, 4u);
    EXPECT_EQ(bitSize, 16u);

    const auto dx10 = dir.Write("dx10.dds", DdsImageBuilder::Dx10(71, 3, 4, 4, 3).Pixels(24).Build());
    ASSERT_EQ(Read(Wide(dx10), &headers, &bitSize), S_OK);
    EXPECT_TRUE(headers.hasDx10);
    EXPECT_EQ(headers.dx10.arraySize, 3u);
    EXPECT_EQ(bitSize, 24u);
}

// The separators are swapped to backslashes after the path is built, so a success shows the reader
// accepts them on this system.
TEST(DdsFile, BackslashesSeparateFolders) {
    TempFolder dir;
    std::filesystem::create_directory(dir.Path() / "textures");
    dir.Write("textures/sky.dds", DdsImageBuilder::FourCC('D', 'X', 'T', '1', 4, 4).Pixels(8).Build());
    std::wstring name = Wide(dir.Path() / "textures" / "sky.dds");
    std::replace(name.begin(), name.end(), L'/', L'\\');
    EXPECT_EQ(Read(name), S_OK);
}

// A missing folder gives a different error from a missing file. Opening a folder as if it were a
// file gives access denied.
TEST(DdsFile, SystemErrorsBecomeHresults) {
    TempFolder dir;
    EXPECT_EQ(Read(Wide(dir.Path() / "missing.dds")), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(Read(Wide(dir.Path() / "no folder" / "missing.dds")), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(Read(Wide(dir.Path())), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
}

// 127 bytes is one short of the 128-byte header, and 147 is one short of the 148 bytes needed with
// the DX10 header. Changing byte 3 spoils the last byte of the four-byte magic.
TEST(DdsFile, ShortFilesAndBadHeadersFail) {
    TempFolder dir;
    std::vector<uint8_t> image = DdsImageBuilder::FourCC('D', 'X', 'T', '1', 4, 4).Build();
    EXPECT_EQ(Read(Wide(dir.Write("empty.dds", ""))), E_FAIL);
    image.resize(127);
    EXPECT_EQ(Read(Wide(dir.Write("short.dds", image))), E_FAIL);

    std::vector<uint8_t> notDds = DdsImageBuilder::FourCC('D', 'X', 'T', '1', 4, 4).Pixels(8).Build();
    notDds[3] = 'X';
    EXPECT_EQ(Read(Wide(dir.Write("magic.dds", notDds))), E_FAIL);

    std::vector<uint8_t> dx10 = DdsImageBuilder::Dx10(71, 3, 4, 4, 1).Build();
    dx10.resize(147);
    EXPECT_EQ(Read(Wide(dir.Write("dx10.dds", dx10))), E_FAIL);
}

} // namespace
