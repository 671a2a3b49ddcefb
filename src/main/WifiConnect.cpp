/*
 * Runs the Android Wi-Fi dialog and returns the connector it yields.
 */
#include "WifiConnect.h"

#include "AndroidWIFIForm.h"
#include "AndroidWifiConnector.h"

AndroidWifiConnector *connectAndroidViaWifi(QWidget *parent)
{
    AndroidWIFIForm form(parent);
    return form.execConnector();
}
