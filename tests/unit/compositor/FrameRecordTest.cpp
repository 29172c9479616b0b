/*
 * Exercises the shared-memory frame record that a CompositorSharedData_Wrapper view creates and
 * that clients write into. The record is read back through /dev/shm, or mapped with shm_open and
 * mmap as a client maps it. The tests check each layout's size, mode, eye-block offsets and
 * initial values, and that an existing name is refused untouched. They also check that eye blocks
 * are read under their locks with a bounded wait, and that frame sync exists only in V4. Getters
 * show the record only after RefreshEyeData has copied it.
 */
#include "CompositorSharedData_Wrapper.h"

#include "shm_names.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace Kest {
namespace {

// Returns steady-clock nanoseconds; the stamp bounds checked against it below hold only if the
// record's stamps use this same clock.
int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Returns a wait budget that starts at this moment, one per refresh.
ClientWaitBudget ATurn() {
    return ClientWaitBudget(Now());
}

// The record as another process sees it: its bytes read through /dev/shm.
std::vector<uint8_t> RecordBytes(const std::string& name, struct stat* status) {
    const std::string path = "/dev/shm/" + name;
    EXPECT_EQ(stat(path.c_str(), status), 0);
    // The buffer is sized from stat, so the layout test's size assertion checks the record's real
    // length.
    std::vector<uint8_t> bytes(static_cast<size_t>(status->st_size));
    FILE* file = fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    if (file != nullptr) {
        EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), file), bytes.size());
        fclose(file);
    }
    return bytes;
}

template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
    T value;
    // Copies instead of casting, so an offset not aligned for T is still a valid read.
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Holds the byte offsets of each eye block; its lock is the int32 eight bytes before it. Blocks
// lie 72 bytes apart in V0 (16, 88) and 88 bytes apart in V4 (16, 104).
struct LayoutCase {
    const char* tag;
    bool v4;
    size_t size;
    size_t leftEye;
    size_t rightEye;
};

class FrameRecordLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(FrameRecordLayout, IsCreatedWithItsInitialBytesAndRemovedWithItsView) {
    const LayoutCase& layout = GetParam();
    const std::string guid = TestGuid(layout.tag);
    const int64_t before = Now();
    std::unique_ptr<CompositorSharedData_Wrapper> view;
    if (layout.v4) {
        view = std::make_unique<CompositorSharedData_Wrapper_V4>(guid);
    } else {
        view = std::make_unique<CompositorSharedData_Wrapper_V0>(guid);
    }
    // Creation falls between before and after, so a stamp set 10 s before creation lies within
    // both bounds less 10 s.
    const int64_t after = Now();

    struct stat status {};
    const std::vector<uint8_t> bytes = RecordBytes(guid + "_shm", &status);
    ASSERT_EQ(bytes.size(), layout.size);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[1], 2);
    for (size_t eye : {layout.leftEye, layout.rightEye}) {
        EXPECT_EQ(At<int32_t>(bytes, eye - 8), 0) << "lock free";
        EXPECT_EQ(bytes[eye], 0) << "texture index";
        EXPECT_EQ(At<uint64_t>(bytes, eye + 8), 0u) << "frame number";
        const int64_t stamp = At<int64_t>(bytes, eye + 16);
        EXPECT_GE(stamp, before - 10'000'000'000);
        EXPECT_LE(stamp, after - 10'000'000'000);
        // Orientation runs x, y, z, w from eye + 48, as the lock test shows: {0, 1, 0, 0} reads
        // back as y = 1.
        EXPECT_EQ(At<float>(bytes, eye + 48), 0.0f);
        EXPECT_EQ(At<float>(bytes, eye + 60), 1.0f) << "orientation w";
    }
    // The frame-sync byte starts at 1 in V4 and at 0 in V0, which has no such field.
    EXPECT_EQ(bytes[layout.v4 ? 186 : 154], layout.v4 ? 1 : 0) << "frame sync";

    // The caches report the record only once refreshed.
    EXPECT_EQ(view->GetFrameTimestamp(EKXR_Eye::Right), 0);
    ASSERT_TRUE(view->RefreshEyeData(ATurn()));
    EXPECT_EQ(view->GetFrameTimestamp(EKXR_Eye::Right), At<int64_t>(bytes, layout.rightEye + 16));
    EXPECT_EQ(view->GetFrameOrientation(EKXR_Eye::Left).w, 1.0f);

    view.reset();
    EXPECT_FALSE(ShmExists(guid + "_shm"));
}

INSTANTIATE_TEST_SUITE_P(Layouts, FrameRecordLayout,
                         testing::Values(LayoutCase{"v0", false, 160, 16, 88},
                                         LayoutCase{"v4", true, 192, 16, 104}),
                         [](const auto& info) { return std::string(info.param.tag); });

TEST(FrameRecord, ExistingNameIsRefusedAndLeftAlone) {
    const std::string guid = TestGuid("taken");
    const std::string name = "/" + guid + "_shm";
    // O_EXCL creates the name first, so the view finds it already taken.
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "mine", 4), 4);

    // The view must throw, and must neither truncate nor unlink what another process made.
    EXPECT_THROW(CompositorSharedData_Wrapper_V4 view(guid), SharedMemoryError);

    char text[4] = {};
    EXPECT_EQ(pread(fd, text, 4, 0), 4);
    EXPECT_EQ(std::string(text, 4), "mine");
    EXPECT_TRUE(ShmExists(guid + "_shm"));
    close(fd);
    shm_unlink(name.c_str());
}

// What a client does: writes an eye block under its lock and announces it.
template <typename Record>
Record* OpenRecord(const std::string& guid) {
    // Closing the descriptor right after mmap keeps the mapping; the caller must munmap
    // sizeof(Record) bytes.
    const int fd = shm_open(("/" + guid + "_shm").c_str(), O_RDWR, 0);
    EXPECT_GE(fd, 0);
    void* memory = mmap(nullptr, sizeof(Record), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    EXPECT_NE(memory, MAP_FAILED);
    return static_cast<Record*>(memory);
}

TEST(FrameRecord, ReadsEyesUnderTheirLocksAndGivesUpOnAHeldLock) {
    const std::string guid = TestGuid("locks");
    CompositorSharedData_Wrapper_V4 view(guid);
    auto* record = OpenRecord<CompositorSharedDataV4>(guid);

    // Writes the right block under its lock and sets the new-frame flags only after unlocking, the
    // way a client announces a finished frame.
    ASSERT_TRUE(TryLockEyeBlock(record->rightLock, std::chrono::milliseconds(10)));
    record->rightEye.frameNumber = 7;
    record->rightEye.textureIndex = 1;
    record->rightEye.orientation = {0.0f, 1.0f, 0.0f, 0.0f};
    UnlockEyeBlock(record->rightLock);
    record->leftNewFrame = 1;
    record->rightNewFrame = 1;

    ASSERT_TRUE(view.RefreshEyeData(ATurn()));
    EXPECT_EQ(view.GetFrameNumber(EKXR_Eye::Right), 7u);
    EXPECT_EQ(view.GetTextureIndex(EKXR_Eye::Right), 1);
    EXPECT_EQ(view.GetFrameOrientation(EKXR_Eye::Right).y, 1.0f);
    // Any eye but Right is the left one.
    EXPECT_EQ(view.GetFrameNumber(static_cast<EKXR_Eye>(0)), 0u);
    // Out-of-range eye values, 7 as well as 0, fall to the left block.
    EXPECT_EQ(view.GetFrameNumber(static_cast<EKXR_Eye>(7)), 0u);
    // Clearing writes both flags back to zero in the shared record, where a client sees them.
    EXPECT_TRUE(view.ClearNewFrameFlags());
    EXPECT_EQ(record->leftNewFrame, 0);
    EXPECT_EQ(record->rightNewFrame, 0);

    // A writer that never lets go (a client that died holding the lock) costs one bounded wait.
    record->leftLock = 1;
    record->rightEye.frameNumber = 8;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(view.RefreshEyeData(ATurn()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(view.GetFrameNumber(EKXR_Eye::Right), 8u) << "the free eye is still read";
    record->leftLock = 0;
    EXPECT_TRUE(view.RefreshEyeData(ATurn()));

    // A value wider than the field must still leave 1 in frameSync.
    view.SetFrameSync(0x101);
    EXPECT_EQ(record->frameSync, 1);
    munmap(record, sizeof(CompositorSharedDataV4));
}

TEST(FrameRecord, OldLayoutHasNoFrameSync) {
    const std::string guid = TestGuid("oldsync");
    CompositorSharedData_Wrapper_V0 view(guid);
    auto* record = OpenRecord<CompositorSharedDataV0>(guid);
    // In V0, SetFrameSync must write nothing, so every reserved byte stays zero.
    view.SetFrameSync(1);
    for (uint8_t byte : record->reserved3) {
        EXPECT_EQ(byte, 0);
    }
    munmap(record, sizeof(CompositorSharedDataV0));
}

} // namespace
} // namespace Kest
