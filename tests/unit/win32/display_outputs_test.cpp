// The windowing tests' helpers first: GoogleTest must come before Xlib's macros.
#include "test_window.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <numeric>

#include "kest_platform/display_outputs.h"

namespace kest::test {
namespace {

using platform::DisplayOutput;

// A 128-byte base block: the fixed header, a maker id, a product code and a checksum that makes the sum 0.
std::vector<uint8_t> FixtureEdid() {
    std::vector<uint8_t> edid(128, 0);
    const uint8_t header[] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    std::copy(std::begin(header), std::end(header), edid.begin());
    edid[8] = 0x2c; // maker "KST"
    edid[9] = 0xf4;
    edid[10] = 0x34; // product 0x1234
    edid[11] = 0x12;
    edid[18] = 1; // version 1.4
    edid[19] = 4;
    // Byte 127 makes the sum of all 128 bytes a multiple of 256: if the first 127 sum to 0x3A5,
    // then 0x3A5 % 256 = 0xA5 and the byte is 0x5B. A sum already at 0 mod 256 yields 256, which
    // the cast turns into 0.
    edid[127] = static_cast<uint8_t>(256 - std::accumulate(edid.begin(), edid.end() - 1, 0) % 256);
    return edid;
}

// Finds an output by exact name in the current screen resources and returns 0 when there is none
// or the resources cannot be read; the name is compared using nameLen.
RROutput OutputNamed(Display* display, const char* name) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    RROutput found = 0;
    // found != 0 ends the search at the first match.
    for (int o = 0; resources != nullptr && o < resources->noutput && found == 0; ++o) {
        XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[o]);
        if (info != nullptr && std::string(info->name, static_cast<size_t>(info->nameLen)) == name) {
            found = resources->outputs[o];
        }
        XRRFreeOutputInfo(info);
    }
    XRRFreeScreenResources(resources);
    return found;
}

TEST(DisplayOutputs, ReadsTheServersOutputWithItsEdidAndPrimary) {
    RequireDisplay();
    XUser user;
    Display* display = user.display();
    const RROutput screen = OutputNamed(display, "screen");
    if (screen == 0) {
        GTEST_SKIP() << "the X server has no output named \"screen\" (not Xvfb)";
    }
    const std::vector<uint8_t> edid = FixtureEdid();
    const Atom edidAtom = XInternAtom(display, "EDID", False);
    const ::Window root = DefaultRootWindow(display);
    // Saved so the primary output can be restored after reading.
    const RROutput primaryBefore = XRRGetOutputPrimary(display, root);
    // Format 8 stores the 128 bytes as 8-bit items.
    XRRChangeOutputProperty(display, screen, edidAtom, XA_INTEGER, 8, PropModeReplace, edid.data(),
                            static_cast<int>(edid.size()));
    XRRSetOutputPrimary(display, root, screen);
    // Makes the server apply both changes before DisplayOutputs queries it.
    XSync(display, False);

    const std::vector<DisplayOutput> outputs = platform::DisplayOutputs();
    // Both changes are undone before any assertion, so a failing ASSERT leaves the server as it
    // was.
    XRRDeleteOutputProperty(display, screen, edidAtom);
    XRRSetOutputPrimary(display, root, primaryBefore);
    XSync(display, False);

    const auto found = std::find_if(outputs.begin(), outputs.end(),
                                    [](const DisplayOutput& output) { return output.name == "screen"; });
    ASSERT_NE(found, outputs.end());
    EXPECT_TRUE(found->connected);
    EXPECT_TRUE(found->primary);
    EXPECT_EQ(found->edid, edid);
    EXPECT_EQ(found->x, 0);
    EXPECT_EQ(found->y, 0);
    // The output spans the whole screen.
    EXPECT_EQ(found->width, static_cast<unsigned>(DisplayWidth(display, DefaultScreen(display))));
    EXPECT_EQ(found->height, static_cast<unsigned>(DisplayHeight(display, DefaultScreen(display))));

    // Once the property is gone the output has no EDID.
    const std::vector<DisplayOutput> after = platform::DisplayOutputs();
    const auto again = std::find_if(after.begin(), after.end(),
                                    [](const DisplayOutput& output) { return output.name == "screen"; });
    ASSERT_NE(again, after.end());
    EXPECT_TRUE(again->edid.empty());
}

TEST(DisplayOutputs, TheOutputAtAPointComesFromTheSourceInPlace) {
    DisplayOutput left{"DP-1", true, 0, 0, 1920, 1080, 60.0, {}, true};
    DisplayOutput right{"DP-2", true, 1920, 0, 2160, 1200, 90.0, {0x00, 0xff}, false};
    DisplayOutput dark{"HDMI-1", false, 0, 0, 0, 0, 0.0, {}, false}; // no CRTC: shows nothing
    // The injected function replaces the server query until SetDisplayOutputSource is called with
    // an empty function at the end.
    platform::SetDisplayOutputSource([&] { return std::vector<DisplayOutput>{dark, left, right}; });

    const struct {
        int x, y;
        const char* expected; // null: no output there
    } cases[] = {
        {0, 0, "DP-1"},        {1919, 1079, "DP-1"}, {1920, 0, "DP-2"}, {4079, 1199, "DP-2"},
        {1919, 1080, nullptr}, {4080, 0, nullptr},   {-1, 0, nullptr},
    };
    // Right and bottom edges are exclusive: DP-2 spans x 1920..4079 because 1920 + 2160 = 4080,
    // and y 0..1199. The dark output at 0, 0 has zero size and comes first, yet 0, 0 must resolve
    // to DP-1.
    for (const auto& c : cases) {
        DisplayOutput output;
        const bool found = platform::DisplayOutputAt(c.x, c.y, output);
        EXPECT_EQ(found, c.expected != nullptr) << c.x << "," << c.y;
        if (found && c.expected != nullptr) {
            EXPECT_EQ(output.name, c.expected) << c.x << "," << c.y;
        }
    }
    // The list still includes the disconnected output.
    EXPECT_EQ(platform::DisplayOutputs().size(), 3u);
    platform::SetDisplayOutputSource({});
}

} // namespace
} // namespace kest::test
