#include "WifiConnect.h"

#include "AndroidWifiConnector.h"

#if __has_include("AndroidWIFIForm.h")
#include "AndroidWIFIForm.h"

AndroidWifiConnector *connectAndroidViaWifi(QWidget *parent)
{
    AndroidWIFIForm form(parent);
    return form.execConnector();
}
#else
// This build has no Wi-Fi connection dialog yet: nothing is connected.
AndroidWifiConnector *connectAndroidViaWifi(QWidget *)
{
    return nullptr;
}
#endif
