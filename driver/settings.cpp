// The driver's process-wide settings.
#include "driver/settings.h"

driver_settings settings;

void settings_reset() { settings = driver_settings{}; }
