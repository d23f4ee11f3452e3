#include "catalogue/Unit16.h"

#include "ui/controls.h"

#include <QVBoxLayout>

TForm16::TForm16(data::Connection &, QWidget *parent) : ui::Form("Form16", parent) {
    setCaption("Авторы");
    setClientSize(480, 160);
    auto *layout = new QVBoxLayout(client());
    layout->addStretch();
    layout->addWidget(ui::makeBanner("Banner", client()));
}
