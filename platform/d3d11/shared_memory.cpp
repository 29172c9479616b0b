/*
 * Maps the POSIX shared memory that carries a named texture between processes and checks what it
 * finds there. Create makes an unnamed object and maps it, writes the header, and stores the magic
 * last. Name then publishes the object under its name. Open maps an existing name, copies the
 * header once, validates it against the mapping's size, and keeps that copy as the layout. The
 * destructor unlinks the name (creator only), then unguards, unmaps and closes. Broken reports a
 * mapping whose object was cut short under it.
 */
#include "shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "format_table.h"
#include "kest_platform/shared_objects.h"
#include "kest_platform/utf8.h"

namespace kest::d3d11 {
namespace {

constexpr uint32_t kMagic = 0x5853454B; // "KESX"
constexpr uint32_t kVersion = 3;        // 3: rows may be padded to a device's linear layout
constexpr size_t kMaxNameBytes = 255;

// The pixels start at kPixelOffset, so the whole header must fit in the bytes before them.
static_assert(sizeof(SharedTextureHeader) <= SharedMemory::kPixelOffset);

} // namespace

// Returns empty for a null or empty name, a lone or reversed surrogate, an embedded '/', or a
// result over kMaxNameBytes.
std::string SharedMemoryName(LPCWSTR name) {
    if (name == nullptr || name[0] == 0) {
        return {};
    }
    std::string result = "/";
    for (size_t i = 0; name[i] != 0; ++i) {
        uint32_t unit = static_cast<uint32_t>(name[i]) & 0xffff;
        uint32_t code = unit;
        // A high surrogate combines with the next unit: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600. At the end of the string the next unit is the terminator 0, which
        // fails the low-surrogate test.
        if (unit >= 0xd800 && unit < 0xdc00) {
            const uint32_t low = static_cast<uint32_t>(name[i + 1]) & 0xffff;
            if (low < 0xdc00 || low >= 0xe000) {
                return {};
            }
            code = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
            ++i;
        } else if (unit >= 0xdc00 && unit < 0xe000) {
            return {};
        }
        if (code == '/' || code == 0) {
            return {};
        }
        platform::AppendUtf8(result, code);
        // The leading "/" counts toward the limit, and the check after each append stops long
        // names early.
        if (result.size() > kMaxNameBytes) {
            return {};
        }
    }
    return result;
}

std::shared_ptr<SharedMemory> SharedMemory::Create(const std::string& name, const D3D11_TEXTURE2D_DESC& desc,
                                                   uint32_t rowPitch, uint64_t pixelBytes) {
    const uint64_t objectBytes = kPixelOffset + pixelBytes;
    const int fd = platform::CreateUnnamedSharedObject(objectBytes);
    if (fd < 0) {
        return nullptr;
    }
    // fd_ is set before Map, so a failed mapping still closes the descriptor when the object is
    // destroyed; named_ is still false, so nothing is unlinked.
    std::shared_ptr<SharedMemory> memory(new SharedMemory());
    memory->name_ = name;
    memory->fd_ = fd;
    if (!memory->Map(fd, static_cast<size_t>(objectBytes))) {
        return nullptr;
    }
    memory->layout_ = {desc.Width,     desc.Height, desc.Format, desc.BindFlags,
                       desc.MiscFlags, rowPitch,    pixelBytes};
    // Nobody can open the memory before it is named (Name).
    SharedTextureHeader& h = *memory->header_;
    h.width = desc.Width;
    h.height = desc.Height;
    h.format = desc.Format;
    h.bindFlags = desc.BindFlags;
    h.miscFlags = desc.MiscFlags;
    h.rowPitch = rowPitch;
    h.pixelBytes = pixelBytes;
    h.version = kVersion;
    // The magic goes in last with release, matching the acquire load in Open, so a header that
    // shows the magic has its other fields written.
    std::atomic_ref<uint32_t>(h.magic).store(kMagic, std::memory_order_release);
    return memory;
}

bool SharedMemory::Name(bool& alreadyExists) {
    alreadyExists = false;
    std::lock_guard lock(nameMutex_);
    // Opened memory has fd_ at -1, so only a creator can name, and only once.
    if (fd_ < 0 || named_) {
        return false;
    }
    if (platform::NameSharedObject(fd_, name_) != 0) {
        // Reads errno right after the failed call to tell a taken name from any other failure.
        alreadyExists = errno == EEXIST;
        return false;
    }
    named_ = true;
    return true;
}

std::shared_ptr<SharedMemory> SharedMemory::Open(const std::string& name) {
    const int fd = platform::OpenSharedObject(name, true);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    std::shared_ptr<SharedMemory> memory(new SharedMemory());
    memory->name_ = name;
    // The size must cover the header before any of it is read. The descriptor is not needed once
    // mapped, because the mapping stays valid after close.
    const bool mapped = fstat(fd, &info) == 0 && info.st_size >= static_cast<off_t>(kPixelOffset) &&
                        memory->Map(fd, static_cast<size_t>(info.st_size));
    close(fd);
    if (!mapped) {
        return nullptr;
    }
    // One copy of the header, checked and kept: later writes to the shared one change nothing here.
    SharedTextureHeader header{};
    header.magic = std::atomic_ref<uint32_t>(memory->header_->magic).load(std::memory_order_acquire);
    // Copies version through pixelBytes; the keyed-mutex words from holder onward stay shared and
    // are not copied.
    std::memcpy(&header.version, &memory->header_->version,
                offsetof(SharedTextureHeader, holder) - offsetof(SharedTextureHeader, version));
    const DXGI_FORMAT format = static_cast<DXGI_FORMAT>(header.format);
    const FormatInfo& formatInfo = GetFormatInfo(format);
    // Broken is tested first so that a cut mapping is rejected. The uint64_t product avoids 32-bit
    // overflow of rowPitch times height. Because size_ is at least kPixelOffset, the last
    // subtraction cannot wrap, and the bound keeps every pixel inside the mapping.
    if (memory->Broken() || header.magic != kMagic || header.version != kVersion || header.width == 0 ||
        header.height == 0 || header.width > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION ||
        header.height > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION || formatInfo.vkFormat == VK_FORMAT_UNDEFINED ||
        formatInfo.compressed || header.rowPitch < RowPitchOf(formatInfo, header.width) ||
        header.rowPitch % RowPitchOf(formatInfo, 1) != 0 ||
        header.pixelBytes < uint64_t(header.rowPitch) * header.height ||
        header.pixelBytes > memory->size_ - kPixelOffset) {
        return nullptr;
    }
    memory->layout_ = {header.width,     header.height,   format,           header.bindFlags,
                       header.miscFlags, header.rowPitch, header.pixelBytes};
    return memory;
}

bool SharedMemory::Map(int fd, size_t size) {
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        return false;
    }
    header_ = static_cast<SharedTextureHeader*>(mapped);
    size_ = size;
    struct stat info {};
    // If fstat fails, the inode stays 0 and SameObject answers false for this mapping.
    if (fstat(fd, &info) == 0) {
        object_ = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    }
    platform::GuardSharedMapping(mapped, size);
    return true;
}

SharedMemory::~SharedMemory() {
    Unlink();
    if (header_ != nullptr) {
        // The guard is removed before munmap, pairing it with GuardSharedMapping in Map.
        platform::UnguardSharedMapping(header_);
        munmap(header_, size_);
    }
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool SharedMemory::Broken() const {
    // A cut that no access has met yet is found by touching the mapping's last byte, which is the first to
    // go.
    static_cast<void>(
        *static_cast<volatile const uint8_t*>(reinterpret_cast<const uint8_t*>(header_) + size_ - 1));
    return platform::SharedMappingBroken(header_);
}

void SharedMemory::Unlink() {
    std::lock_guard lock(nameMutex_);
    if (named_) {
        // Clearing named_ under the lock makes a second Unlink, from the handle or the destructor,
        // do nothing.
        platform::UnlinkSharedObjectIfSame(name_, fd_);
        named_ = false;
    }
}

} // namespace kest::d3d11
