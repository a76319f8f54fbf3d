// The history's part of the settings dialog: "Не вести историю", and the
// PostgreSQL server a garage's PCs share (postgresql://user@host:port/db;
// the password is libpq's to find in ~/.pgpass, never kept by us). Kept in
// option.history beside option.cfg; the program reads it at its start.
#pragma once

#include <QObject>

class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QWidget;

class HistoryChoice : public QObject {
    Q_OBJECT
public:
    // Adds its rows under the grid's last one.
    HistoryChoice(QWidget *dialog, QGridLayout *grid);

    // The controls from option.history.
    void load();
    // option.history from the controls; false (and the reason shown beside
    // them) when the server's address cannot be used.
    bool save();

    QCheckBox *NoHistory; // "Не вести историю"
    QLineEdit *Server;    // empty: history.db in the working folder
    QLabel *Hint;
};
