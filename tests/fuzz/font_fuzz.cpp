// Feeds arbitrary bytes to the sprite font's reader: each input is written to a file of this process and
// loaded on one device made for the whole run. The reader's own exceptions are its answers; anything else is
// a fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <unistd.h>

#include "SpriteFont.h"
#include "fuzz_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/kest-fuzz-font-" + std::to_string(getpid()) + ".spritefont";
    static const std::wstring widePath(path.begin(), path.end()); // ASCII
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        std::perror("fuzz: cannot write the input file");
        std::abort();
    }
    try {
        Toolkit::SpriteFont font(FuzzDevice(), widePath.c_str());
        font.MeasureString(L"Kest \x00E9\n?");
    } catch (const std::exception&) {
    }
    // Gone between inputs, so that no run leaves it behind; a fault leaves it with the input that caused it.
    std::remove(path.c_str());
    return 0;
}
