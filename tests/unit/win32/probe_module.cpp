// A small library for the library-loading tests: it tells which of its copies was loaded.
extern "C" __attribute__((visibility("default"))) int ProbeModuleOrigin() {
    return PROBE_ORIGIN;
}
