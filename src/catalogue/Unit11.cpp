#include "catalogue/Unit11.h"

#include "ui/controls.h"

#include <QVBoxLayout>

TForm11::TForm11(data::Connection &, QWidget *parent) : ui::Form("Form11", parent) {
    setCaption("Составители");
    setClientSize(480, 160);
    auto *layout = new QVBoxLayout(client());
    layout->addStretch();
    layout->addWidget(ui::makeBanner("Banner", client()));
}
