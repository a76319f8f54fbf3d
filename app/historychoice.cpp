/*
 * Adds the history rows to the settings dialog's grid and moves the history place between the
 * place file and the controls. load fills the controls from the file's parsed place. save checks
 * the controls, then writes the file, removes it or leaves it alone. Ticking the no-history box
 * disables the server field through a direct connection. The object is parented to the dialog and
 * lives as long as it.
 */
#include "app/historychoice.h"

#include "history/place.h"

#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

HistoryChoice::HistoryChoice(QWidget *dialog, QGridLayout *grid) : QObject(dialog)
{
    NoHistory = new QCheckBox(QStringLiteral("Не вести историю"), dialog);
    NoHistory->setObjectName("NoHistory");
    Server = new QLineEdit(dialog);
    Server->setObjectName("HistoryServer");
    Server->setPlaceholderText(QStringLiteral("postgresql://пользователь@сервер:5432/база"));
    Server->setToolTip(QStringLiteral("Общая история нескольких компьютеров на сервере PostgreSQL. Пароль - в "
                                      "~/.pgpass. Пусто: файл history.db в рабочей папке."));
    Hint = new QLabel(dialog);
    Hint->setObjectName("HistoryHint");
    Hint->setWordWrap(true);
    // Rows go below whatever the grid already holds: the box spans both columns, then come caption
    // and field, then the hint across both columns.
    const int row = grid->rowCount();
    grid->addWidget(NoHistory, row, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Сервер истории:"), dialog), row + 1, 0);
    grid->addWidget(Server, row + 1, 1);
    grid->addWidget(Hint, row + 2, 0, 1, 2);
    connect(NoHistory, &QCheckBox::toggled, Server, &QWidget::setDisabled);
    load();
}

void HistoryChoice::load()
{
    history::Place place;
    // No error text is asked for, so a missing or bad file still gives whatever place parsePlace
    // leaves, and the controls show that.
    history::parsePlace(history::readPlaceFile(history::kPlaceFileName), &place, nullptr);
    NoHistory->setChecked(place.off());
    Server->setText(place.server() ? place.text() : QString());
    Server->setDisabled(place.off());
    Hint->clear();
}

bool HistoryChoice::save()
{
    history::Place place;
    QString error, warning;
    // Off needs no address. Otherwise the text must parse, and a non-empty text must name a
    // server. A non-empty text that parses to some other place is refused with the generic address
    // hint.
    if (NoHistory->isChecked()) {
        place.kind = history::Place::Kind::Off;
    } else if (!history::parsePlace(Server->text(), &place, &error, &warning)
               || (!place.server() && !Server->text().trimmed().isEmpty())) {
        Hint->setText(error.isEmpty() ? QStringLiteral("Адрес сервера: postgresql://пользователь@сервер:порт/база")
                                      : error);
        return false;
    }
    // The default place needs no file; a file the user wrote by hand with
    // another SQLite path is left as it is.
    history::Place kept;
    // The place now in the file, read again so that an unchanged choice writes nothing.
    history::parsePlace(history::readPlaceFile(history::kPlaceFileName), &kept, nullptr);
    // Both are SQLite: nothing is done, whatever path the kept file names.
    if (place.kind == history::Place::Kind::Sqlite && kept.kind == history::Place::Kind::Sqlite)
        return true;
    if (place.kind == kept.kind && place.text() == kept.text())
        return true;
    // The SQLite default is kept by having no file, so the file is removed; any other place is
    // written out.
    const bool ok = place.kind == history::Place::Kind::Sqlite
                        ? QFile::remove(history::kPlaceFileName)
                        : history::writePlaceFile(history::kPlaceFileName, place);
    // On success the hint shows parsePlace's warning if there is one, else that the change applies
    // from the next start; on failure it names the file.
    Hint->setText(ok ? (warning.isEmpty() ? QStringLiteral("Действует со следующего запуска программы") : warning)
                     : QStringLiteral("Невозможно сохранить ") + history::kPlaceFileName);
    return ok;
}
