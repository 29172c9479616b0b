#include "shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kest_platform/utf8.h"

namespace kest::d3d11 {
namespace {

constexpr uint32_t kMagic = 0x5853454B; // "KESX"
constexpr uint32_t kVersion = 1;
constexpr size_t kMaxNameBytes = 255;

static_assert(sizeof(SharedTextureHeader) <= SharedMemory::kPixelOffset);

} // namespace

std::string SharedMemoryName(LPCWSTR name) {
    if (name == nullptr || name[0] == 0) {
        return {};
    }
    std::string result = "/";
    for (size_t i = 0; name[i] != 0; ++i) {
        uint32_t unit = static_cast<uint32_t>(name[i]) & 0xffff;
        uint32_t code = unit;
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
        if (result.size() > kMaxNameBytes) {
            return {};
        }
    }
    return result;
}

std::shared_ptr<SharedMemory> SharedMemory::Create(const std::string& name, const D3D11_TEXTURE2D_DESC& desc,
                                                   uint32_t rowPitch, bool& alreadyExists) {
    alreadyExists = false;
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        alreadyExists = errno == EEXIST;
        return nullptr;
    }
    const uint64_t pixelBytes = uint64_t(rowPitch) * desc.Height;
    const size_t size = kPixelOffset + pixelBytes;
    void* mapped = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
        mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    close(fd);
    if (mapped == MAP_FAILED) {
        shm_unlink(name.c_str());
        return nullptr;
    }
    std::shared_ptr<SharedMemory> memory(new SharedMemory());
    memory->name_ = name;
    memory->size_ = size;
    memory->creator_ = true;
    memory->header_ = static_cast<SharedTextureHeader*>(mapped);
    SharedTextureHeader& h = *memory->header_;
    h.width = desc.Width;
    h.height = desc.Height;
    h.format = desc.Format;
    h.bindFlags = desc.BindFlags;
    h.miscFlags = desc.MiscFlags;
    h.rowPitch = rowPitch;
    h.pixelBytes = pixelBytes;
    pthread_mutexattr_t mutexAttributes;
    pthread_mutexattr_init(&mutexAttributes);
    pthread_mutexattr_setpshared(&mutexAttributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&mutexAttributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&h.mutex, &mutexAttributes);
    pthread_mutexattr_destroy(&mutexAttributes);
    pthread_condattr_t condAttributes;
    pthread_condattr_init(&condAttributes);
    pthread_condattr_setpshared(&condAttributes, PTHREAD_PROCESS_SHARED);
    pthread_condattr_setclock(&condAttributes, CLOCK_MONOTONIC);
    pthread_cond_init(&h.released, &condAttributes);
    pthread_condattr_destroy(&condAttributes);
    h.version = kVersion;
    // The magic goes last: an opener racing with creation sees either nothing usable or a whole header.
    __atomic_store_n(&h.magic, kMagic, __ATOMIC_RELEASE);
    return memory;
}

std::shared_ptr<SharedMemory> SharedMemory::Open(const std::string& name) {
    const int fd = shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    void* mapped = MAP_FAILED;
    size_t size = 0;
    if (fstat(fd, &info) == 0 && info.st_size >= static_cast<off_t>(kPixelOffset)) {
        size = static_cast<size_t>(info.st_size);
        mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    close(fd);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    auto* header = static_cast<SharedTextureHeader*>(mapped);
    const uint64_t pixelBytes = header->pixelBytes;
    if (__atomic_load_n(&header->magic, __ATOMIC_ACQUIRE) != kMagic || header->version != kVersion ||
        header->width == 0 || header->height == 0 || header->width > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION ||
        header->height > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION ||
        pixelBytes != uint64_t(header->rowPitch) * header->height || kPixelOffset + pixelBytes > size) {
        munmap(mapped, size);
        return nullptr;
    }
    std::shared_ptr<SharedMemory> memory(new SharedMemory());
    memory->name_ = name;
    memory->size_ = size;
    memory->header_ = header;
    return memory;
}

SharedMemory::~SharedMemory() {
    Unlink();
    if (header_ != nullptr) {
        munmap(header_, size_);
    }
}

void SharedMemory::Unlink() {
    if (creator_ && !unlinked_.exchange(true)) {
        shm_unlink(name_.c_str());
    }
}

void SharedMemory::Lock() {
    if (pthread_mutex_lock(&header_->mutex) == EOWNERDEAD) {
        pthread_mutex_consistent(&header_->mutex);
    }
}

void SharedMemory::Unlock() {
    pthread_mutex_unlock(&header_->mutex);
}

} // namespace kest::d3d11
