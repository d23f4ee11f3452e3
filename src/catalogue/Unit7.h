#pragma once
// Window 7: "Предметная рубрика". Stands as its class until its own work lands.

#include "data/connection.h"
#include "ui/form.h"

class TForm7 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm7(data::Connection &connection, QWidget *parent = nullptr);
};
