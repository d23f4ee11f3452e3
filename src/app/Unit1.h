#pragma once
// Splash window: our picture under the banner labels for four seconds, then the login
// window. The first window created, and the program's main window.

#include "ui/form.h"

class QLabel;
namespace ui {
class Timer;
}

class TForm1 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);

    QLabel *Image1; // the picture, stretched over the client area
    QLabel *Label1; // banner labels over the picture
    QLabel *Label2;
    ui::Timer *Timer1; // 4000 ms, running from creation

    void FormActivate() override;
    void Timer1Timer();
};
