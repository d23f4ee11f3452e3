#include "catalogue/Unit13.h"

#include "ui/controls.h"

#include <QVBoxLayout>

TForm13::TForm13(data::Connection &, QWidget *parent) : ui::Form("Form13", parent) {
    setCaption("Языки");
    setClientSize(480, 160);
    auto *layout = new QVBoxLayout(client());
    layout->addStretch();
    layout->addWidget(ui::makeBanner("Banner", client()));
}
