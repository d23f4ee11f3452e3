#pragma once
// Window 10: "Редакторы". Stands as its class until its own work lands.

#include "data/connection.h"
#include "ui/form.h"

class TForm10 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm10(data::Connection &connection, QWidget *parent = nullptr);
};
