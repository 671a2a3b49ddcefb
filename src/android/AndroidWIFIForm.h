#pragma once

#include "WinMovable.h"

#include <QDialog>

#include <memory>

class AndroidWifiConnector;
class Ui_AndroidWIFIForm;

// Asks for the address that the agent shows on the phone and identifies the phone over Wi-Fi.
// On success it closes and hands the connected connector to the caller; on failure it says why
// and stays open for another try.
class AndroidWIFIForm : public QDialog
{
    Q_OBJECT
public:
    explicit AndroidWIFIForm(QWidget *parent);
    ~AndroidWIFIForm() override;

    // Runs the dialog; the identified connector after a successful connect, else null.
    // The caller owns the connector.
    AndroidWifiConnector *execConnector();

public slots:
    void onBtnConnect();

private:
    std::unique_ptr<Ui_AndroidWIFIForm> ui;
    WinMovable mover;
    AndroidWifiConnector *connector = nullptr;
};
