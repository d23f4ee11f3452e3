#include "catalogue/Unit9.h"

#include "ui/controls.h"

#include <QVBoxLayout>

TForm9::TForm9(data::Connection &, QWidget *parent) : ui::Form("Form9", parent) {
    setCaption("Города");
    setClientSize(480, 160);
    auto *layout = new QVBoxLayout(client());
    layout->addStretch();
    layout->addWidget(ui::makeBanner("Banner", client()));
}
