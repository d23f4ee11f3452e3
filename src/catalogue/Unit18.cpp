#include "catalogue/Unit18.h"

#include "ui/controls.h"

#include <QVBoxLayout>

TForm18::TForm18(data::Connection &, QWidget *parent) : ui::Form("Form18", parent) {
    setCaption("Аннотации");
    setClientSize(480, 160);
    auto *layout = new QVBoxLayout(client());
    layout->addStretch();
    layout->addWidget(ui::makeBanner("Banner", client()));
}
