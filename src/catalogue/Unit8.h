#pragma once
// Window 8: "Издательства". Stands as its class until its own work lands.

#include "data/connection.h"
#include "ui/form.h"

class TForm8 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm8(data::Connection &connection, QWidget *parent = nullptr);
};
