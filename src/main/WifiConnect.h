#pragma once

class AndroidWifiConnector;
class QWidget;

// Asks the user for a phone's Wi-Fi address and connects to it; the caller owns the connector
// returned, null when nothing was connected.
AndroidWifiConnector *connectAndroidViaWifi(QWidget *parent);
