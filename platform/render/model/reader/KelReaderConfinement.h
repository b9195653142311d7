#pragma once
// What the model reader confines itself to before it parses anything, on top of the limits its
// client sets (time, address space, file size, no descriptors but its own):
// - files: read-only below the model's folder; nothing can be created, written, removed or run
//   (Landlock, where the kernel has it);
// - no network and no signals to processes outside itself (Landlock, newer kernels);
// - no sockets and no new programs (a seccomp filter).
// Returns a bit set of what took effect, so that tests can tell a kernel without Landlock.

inline constexpr int kKelConfinedFiles = 1 << 0;
inline constexpr int kKelConfinedNetwork = 1 << 1;
inline constexpr int kKelConfinedSignals = 1 << 2;
inline constexpr int kKelConfinedSyscalls = 1 << 3;

int KelConfineReader(int folderFd);
