#pragma once
// Window 18: "Аннотации". Stands as its class until its own work lands.

#include "data/connection.h"
#include "ui/form.h"

class TForm18 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm18(data::Connection &connection, QWidget *parent = nullptr);
};
