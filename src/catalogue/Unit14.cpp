#include "catalogue/Unit14.h"

#include "ui/controls.h"

#include <QVBoxLayout>

TForm14::TForm14(data::Connection &, QWidget *parent) : ui::Form("Form14", parent) {
    setCaption("Переводчики");
    setClientSize(480, 160);
    auto *layout = new QVBoxLayout(client());
    layout->addStretch();
    layout->addWidget(ui::makeBanner("Banner", client()));
}
