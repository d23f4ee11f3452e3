#include "desk/Unit4.h"

#include "ui/controls.h"

#include <QVBoxLayout>

TForm4::TForm4(data::Connection &, QWidget *parent) : ui::Form("Form4", parent) {
    setCaption("Библиотекарь");
    setClientSize(480, 160);
    auto *layout = new QVBoxLayout(client());
    layout->addStretch();
    layout->addWidget(ui::makeBanner("Banner", client()));
}
