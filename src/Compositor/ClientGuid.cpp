/*
 * Checks whether a client's GUID may name its shared objects, and renders it for log lines; the
 * length is tested before any byte, so an overlong GUID gets the length refusal.
 */
#include "ClientGuid.h"

#include "../RuntimeCommon/PrintableText.h"

namespace Kest {

const char* GuidRefusal(const std::string& guid) {
    if (guid.size() > kMaxGuidBytes) {
        return "the GUID is longer than 128 bytes";
    }
    for (unsigned char byte : guid) {
        if (!IsPrintableAscii(byte)) {
            return "the GUID holds a byte outside printable ASCII";
        }
        if (byte == '/' || byte == '\\') {
            return "the GUID holds a '/' or a '\\'";
        }
    }
    return nullptr;
}

std::string GuidForLog(const std::string& guid) {
    std::string text = PrintableText(guid, kMaxGuidBytes);
    if (guid.size() > kMaxGuidBytes) {
        // The ellipsis shows only that bytes were cut.
        text += "...";
    }
    return text;
}

} // namespace Kest
