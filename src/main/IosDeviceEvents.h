#pragma once

#include <libimobiledevice/libimobiledevice.h>

// The device library's event callback; user data is the main window. Runs on the library's
// thread and only queues the matching main-window slot with the UDID.
void iosDeviceEventCallback(const idevice_event_t *event, void *userData);
