/*
 * Holds the built-in configuration table as a heap map that is built on the first call and never
 * freed. CONFIG_DEFAULTS is bound to the same map at static initialisation. Every value is a
 * string that the getters in Config parse: "5394" reads as an int, "FALSE" as a bool and
 * "0x6252,0xB32C" as a hex list. ReadConfigFile keeps a key from the file only when this table
 * lists it.
 */
#include "ConfigDefaults.h"

namespace Kest {

// Returns the same map on every call, and its contents never change after it is built.
const ConfigMap& ConfigDefaults() {
    // Built on first use so that a lookup during another file's static initialisation still finds it.
    static const ConfigMap* defaults = new ConfigMap{
        {"RUNTIME_IPC_PORT", "5394"},
        {"COMPOSITOR_IPC_PORT", "8311"},
        {"COMPOSITOR_FILE_NAME", "KestCompositorApplication.exe"},
        {"KEEP_COMPOSITOR_ALIVE", "FALSE"},
        {"AUTOSTART_SERVICE", "FALSE"},
        {"STEREO_CAMERA_WIDTH", "640"},
        {"STEREO_CAMERA_HEIGHT", "240"},
        {"STEREO_CAMERA_EXPOSURE", "-11"},
        {"STEREO_CAMERA_GAIN", "200"},
        {"STEREO_CAMERA_FPS", "120"},
        {"STEREO_CAMERA_BITMAP_SIZE", "500000"},
        {"STEREO_CAMERA_VID", "0x4B45"},
        {"STEREO_CAMERA_PID", "0x0002"},
        {"EYE_TRACKING_ALGORITHM_VERSION", "3"},
        {"HARDWARE_MONITOR_PERIOD_MS", "1000"},
        {"HARDWARE_KEEP_ALIVE_PERIOD_MS", "5000"},
        {"HARDWARE_LED_INTENSITY", "0x64"},
        {"HARDWARE_HEADSET_VENDOR_ID", "0x4B45"},
        {"HARDWARE_HEADSET_PRODUCT_ID", "0x0000"},
        {"HARDWARE_LEGACY_VENDOR_ID", "0x0483"},
        {"HARDWARE_LEGACY_PRODUCT_ID", "0x5750"},
        {"HARDWARE_TAG_MASK", "0x7f"},
        {"KEST_CLIENT_TIMEOUT_MS", "5000"},
        {"POSITION_TRACKING_SAMPLE_FREQ", "1000.0"},
        {"POSITION_TRACKING_BETA_DEF", "0.01f"},
        {"POSITION_TRACKING_CAMERA_FPS", "100"},
        {"POSITION_TRACKING_CAMERA_WIDTH", "640"},
        {"POSITION_TRACKING_CAMERA_HEIGHT", "480"},
        {"POSITION_TRACKING_CAMERA_BUFFER", "1"},
        {"POSITION_TRACKING_CAMERA_BRIGHTNESS", "0"},
        {"POSITION_TRACKING_CAMERA_CONTRAST", "100"},
        {"POSITION_TRACKING_CAMERA_HUE", "-180"},
        {"POSITION_TRACKING_CAMERA_SATURATION", "0"},
        {"POSITION_TRACKING_CAMERA_GAMMA", "0"},
        {"POSITION_TRACKING_CAMERA_SHARPNESS", "0"},
        {"POSITION_TRACKING_CAMERA_BACKLIGHT", "0"},
        {"POSITION_TRACKING_CAMERA_VID", "0x0BDA"},
        {"POSITION_TRACKING_CAMERA_PID", "0x57E8"},
        {"POSITION_TRACKING_BITMAP_SIZE", "1000000"},
        {"DISPLAY_VENDOR_ID_LIST", "0x6252,0xB32C"},
        {"LOG_SEND_PORT", "5395"},
        {"LOG_SEND_HOST", "127.0.0.1"},
        {"LOG_LISTEN_PORT", "5396"},
        {"LOG_LISTEN_HOST", "127.0.0.1"},
        {"LOG_WRITE_TO_STDOUT", "TRUE"},
        {"LOG_SERVICE_ALLOW_REMOTE_LISTEN", "FALSE"},
        {"EMULATOR_RESPONSE_DELAY_IN_MS", "100"},
        {"EMULATOR_FONT_SPRITE_PATH", "assets\\TrebuchetMS.spritefont"},
    };
    // Callers hold a reference to this map, which stays valid for the rest of the process because
    // it is never deleted.
    return *defaults;
}

// Bound by calling ConfigDefaults, so this reference and the function always name the one table.
const ConfigMap& CONFIG_DEFAULTS = ConfigDefaults();

} // namespace Kest
