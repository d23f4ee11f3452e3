#include "catalogue/Unit17.h"

#include "ui/controls.h"

#include <QVBoxLayout>

TForm17::TForm17(data::Connection &, QWidget *parent) : ui::Form("Form17", parent) {
    setCaption("Заглавия");
    setClientSize(480, 160);
    auto *layout = new QVBoxLayout(client());
    layout->addStretch();
    layout->addWidget(ui::makeBanner("Banner", client()));
}
