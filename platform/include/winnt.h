// Windows API subset: winnt.
#pragma once

// Tells the processor that the caller spins on a lock (the pause instruction where there is one).
#if defined(__x86_64__) || defined(__i386__)
#define YieldProcessor() __builtin_ia32_pause()
#elif defined(__aarch64__)
#define YieldProcessor() __asm__ __volatile__("yield")
#else
#define YieldProcessor() ((void)0)
#endif
