#include "ClientGuid.h"

namespace Kest {
namespace {

bool IsPrintable(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x7E;
}

} // namespace

const char* GuidRefusal(const std::string& guid) {
    if (guid.size() > kMaxGuidBytes) {
        return "the GUID is longer than 128 bytes";
    }
    for (unsigned char byte : guid) {
        if (!IsPrintable(byte)) {
            return "the GUID holds a byte outside printable ASCII";
        }
        if (byte == '/' || byte == '\\') {
            return "the GUID holds a '/' or a '\\'";
        }
    }
    return nullptr;
}

std::string GuidForLog(const std::string& guid) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    const size_t shown = guid.size() < kMaxGuidBytes ? guid.size() : kMaxGuidBytes;
    for (size_t i = 0; i < shown; ++i) {
        const unsigned char byte = static_cast<unsigned char>(guid[i]);
        if (IsPrintable(byte)) {
            text += static_cast<char>(byte);
        } else {
            text += "\\x";
            text += kHex[byte >> 4];
            text += kHex[byte & 0xF];
        }
    }
    if (shown < guid.size()) {
        text += "...";
    }
    return text;
}

} // namespace Kest
