#pragma once
// Window 16: "Авторы". Stands as its class until its own work lands.

#include "data/connection.h"
#include "ui/form.h"

class TForm16 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm16(data::Connection &connection, QWidget *parent = nullptr);
};
