#pragma once
// Login window. Owns the program's single database connection and the exit request.

#include "data/connection.h"
#include "ui/form.h"

class TForm2 : public ui::Form {
    Q_OBJECT
public:
    TForm2(QWidget *parent = nullptr); // opens ADOConnection1; throws data::DatabaseError
    data::Connection ADOConnection1;

    // The exit request: asks, and on Yes closes the connection and ends the program.
    void Button2Click();
};
