#pragma once
// Signed 32-bit statuses used across the framework and the module: negative is failure.
#include <cstdint>

using KelStatus = int32_t;

inline constexpr KelStatus KEL_S_OK = 0;
inline constexpr KelStatus KEL_S_FALSE = 1;
inline constexpr KelStatus KEL_E_NOTIMPL = static_cast<KelStatus>(0x80004001u);
inline constexpr KelStatus KEL_E_NOINTERFACE = static_cast<KelStatus>(0x80004002u);
inline constexpr KelStatus KEL_E_POINTER = static_cast<KelStatus>(0x80004003u);
inline constexpr KelStatus KEL_E_FAIL = static_cast<KelStatus>(0x80004005u);  // the general failure
inline constexpr KelStatus KEL_E_OUTOFMEMORY = static_cast<KelStatus>(0x8007000Eu);
inline constexpr KelStatus KEL_E_INVALIDARG = static_cast<KelStatus>(0x80070057u);
inline constexpr KelStatus KEL_E_ACCESSDENIED = static_cast<KelStatus>(0x80070005u);  // e.g. a locked setting

inline constexpr bool KelSucceeded(long status) { return status >= 0; }
inline constexpr bool KelFailed(long status) { return status < 0; }
