// The driver's process-wide settings.
#include "core/settings.h"

// Defines the shared run state; settings_reset() leaves the three name buffers untouched.
run_settings settings;

void settings_reset() { settings = run_settings{}; }

char input_name[FILE_NAME_MAX];
char output_name[FILE_NAME_MAX];
char list_name[FILE_NAME_MAX];
