/*
 * Shows a picture with two centred banner lines over it, then hands over to window 2 of
 * app::forms(). The timer runs from the constructor on, and activation enables it as well. When it
 * fires, the login window is shown, the splash is hidden and the timer is stopped.
 */
#include "app/Unit1.h"

#include "app/forms.h"
#include "data/errors.h"
#include "ui/controls.h"
#include "ui/guard.h"

#include <QPixmap>

TForm1::TForm1(QWidget *parent) : ui::Form("Form1", parent) {
    Timer1 = new ui::Timer("Timer1", 4000, true, this);
    Timer1->setTimerType(Qt::PreciseTimer); // four seconds, not up to 5 % more
    ui::connectGuarded(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);

    setBorderless(true);
    setClientSize(700, 500);
    Image1 = ui::make<QLabel>("Image1", client());
    Image1->setGeometry(0, 0, 700, 500);
    Image1->setScaledContents(true);
    const QPixmap picture(":/splash/splash.jpg");
    if (picture.isNull())
        throw data::Error("Не найдена картинка заставки программы: программа собрана с ошибкой.");
    Image1->setPixmap(picture);
    Image1->setAccessibleName("Заставка программы");

    // On the plain panel under the shelves; the 48-pixel line wraps when it is too long.
    Label1 = ui::makeBannerLabel("Label1", ui::kBannerText1, client(), 48);
    Label1->setGeometry(10, 296, 680, 124);
    Label1->setWordWrap(true);
    Label2 = ui::makeBannerLabel("Label2", ui::kBannerText2, client(), 32);
    Label2->setGeometry(10, 425, 680, 56);
    for (QLabel *label : {Label1, Label2})
        label->setAlignment(Qt::AlignCenter);
}

void TForm1::FormActivate() { Timer1->setEnabled(true); }

void TForm1::Timer1Timer() {
    // Needs window 2 to be recorded in app::forms() before the timer fires. It is shown before the
    // splash hides, so that the screen is not left without a window in between.
    app::forms().form(2)->Show();
    Hide();
    Timer1->setEnabled(false);
}
