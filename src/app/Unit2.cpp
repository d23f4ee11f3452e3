#include "app/Unit2.h"

#include "ui/dialogs.h"

#include <QApplication>

TForm2::TForm2(QWidget *parent) : ui::Form("Form2", parent), ADOConnection1("ADOConnection1") {
    setCaption("Авторизация пользователя");
    ADOConnection1.open();
}

void TForm2::Button2Click() {
    if (!ui::Dialogs::instance().question("Вы уверены что хотите выйти из программы? "))
        return;
    ADOConnection1.close();
    QApplication::exit(0);
}
