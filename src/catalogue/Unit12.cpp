#include "catalogue/Unit12.h"

#include "ui/controls.h"

#include <QVBoxLayout>

TForm12::TForm12(data::Connection &, QWidget *parent) : ui::Form("Form12", parent) {
    setCaption("Характер переиздания ");
    setClientSize(480, 160);
    auto *layout = new QVBoxLayout(client());
    layout->addStretch();
    layout->addWidget(ui::makeBanner("Banner", client()));
}
