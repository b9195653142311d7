#pragma once
// Where the per-user files of the framework live. Private to the framework's platform areas.
#include <filesystem>
#include <optional>

namespace kel_files {

// The user's settings directory: $KEL_SETTINGS_DIR, else $XDG_CONFIG_HOME/kelmat (an absolute
// XDG_CONFIG_HOME only), else $HOME/.config/kelmat; none when the environment names no place.
// The same rule as the settings store's, so that the vault sits beside settings.sqlite.
std::optional<std::filesystem::path> UserSettingsDirectory();

}  // namespace kel_files
