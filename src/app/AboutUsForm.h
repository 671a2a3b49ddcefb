#pragma once

#include "WinMovable.h"

#include <QDialog>

class Ui_AboutUsForm;

// The about box: the application picture, the product name with its version and a link to the
// vendor's home page.
class AboutUsForm : public QDialog
{
    Q_OBJECT
public:
    explicit AboutUsForm(QWidget *parent = nullptr);
    ~AboutUsForm() override;

private:
    WinMovable mover;
    Ui_AboutUsForm *ui;
};
