/* The control functions every simulated direct-mode library exports for in-process tests. Look them up by
   name (GetProcAddress on the library's module) and call them through these types. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the library's KEST_SIM_* variables again and forgets every display state: acquisitions end (their
   threads, windows, surfaces, events and handles go), direct mode switches return to the configuration's. */
typedef void (*KestSimResetFunction)(void);
#define KEST_SIM_RESET "KestSimReset"

/* One vertical blank of every acquired display, as its clock would give it. */
typedef void (*KestSimTickVblankFunction)(void);
#define KEST_SIM_TICK_VBLANK "KestSimTickVblank"

/* The image display `index` (in configuration order) shows now, as R8G8B8A8 bytes, rows top to bottom without
   padding. Returns the bytes the image needs (0 when the display shows nothing or does not exist) and copies
   it only when `capacity` is enough; `width` and `height` may be null. */
typedef size_t (*KestSimReadShownImageFunction)(uint32_t index, uint8_t* rgba, size_t capacity,
                                                uint32_t* width, uint32_t* height);
#define KEST_SIM_READ_SHOWN_IMAGE "KestSimReadShownImage"

#ifdef __cplusplus
}
#endif
