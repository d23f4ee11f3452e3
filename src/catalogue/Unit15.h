#pragma once
// Window 15: "Художники". Stands as its class until its own work lands.

#include "data/connection.h"
#include "ui/form.h"

class TForm15 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm15(data::Connection &connection, QWidget *parent = nullptr);
};
