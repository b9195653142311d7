// Entry point of the module library. A shared object on this platform has no per-thread
// attach and detach notifications to turn off, so loading runs only the static initialisers
// that fill the interface dictionary (see the registration files beside this one).
extern "C" __attribute__((visibility("default"))) const char* KelMaterialModuleName() { return "Material"; }
