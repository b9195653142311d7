#pragma once
// Private to the visualisation settings: one place that reads and writes the repository
// "VisualizationSettings", shared by the KelGet* functions and the settings controller.
#include "KelVisualization.h"

namespace kel::viz {

KelSettingRepository* Repository();  // null when the settings store is not available
// Reads give the stored value (KEL_S_OK) or the default (KEL_S_FALSE); negative without a store.
KelStatus ReadInteger(const char* key, int defaultValue, int& value);
KelStatus ReadDouble(const char* key, double defaultValue, double& value);
KelStatus WriteInteger(const char* key, int value);
KelStatus WriteDouble(const char* key, double value);
KelStatus FillInfo(const char* key, KelSettingInfo* info);

}  // namespace kel::viz
