#include "catalogue/Unit7.h"

#include "ui/controls.h"

#include <QVBoxLayout>

TForm7::TForm7(data::Connection &, QWidget *parent) : ui::Form("Form7", parent) {
    setCaption("Предметная рубрика");
    setClientSize(480, 160);
    auto *layout = new QVBoxLayout(client());
    layout->addStretch();
    layout->addWidget(ui::makeBanner("Banner", client()));
}
