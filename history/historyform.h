// The "История" window: the cars the history knows, newest visit first and
// searchable by VIN, serial and model; a car's visits; one visit's codes,
// passports and statistics; the car's codes across its visits (which came
// back after a clearing); two visits side by side; a visit's report and
// logs opened; a car or a visit deleted with everything it held. Stored
// texts are shown as plain text, their control characters as escapes.
#pragma once

#include "history/place.h"
#include "history/store.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTabWidget;

namespace history {

class HistoryForm : public QWidget {
    Q_OBJECT
public:
    explicit HistoryForm(QWidget *parent = nullptr);
    ~HistoryForm() override;

    // Opens the history at place and lists its cars; false (and the
    // window says why) when it cannot be read.
    bool openPlace(const Place &place);
    void refresh();

    // Asks before a deletion; a test answers for the user.
    std::function<bool(const QString &question)> confirm;
    // Opens a file with the desktop's handler; a test records it instead.
    std::function<void(const QString &path)> openFile;

    // For the tests and the benchmark.
    QTableWidget *cars() const { return m_cars; }
    QTableWidget *visits() const { return m_visits; }
    QTableWidget *codeHistory() const { return m_codes; }
    QTableWidget *comparison() const { return m_compare; }
    QPlainTextEdit *visitText() const { return m_visitText; }
    QLineEdit *search() const { return m_search; }
    void selectCar(int row);
    void deleteCar();
    void deleteVisit();
    void compareVisits();
    void openVisitFile(const QString &kind);

private:
    void showCar();
    void showVisit();
    qint64 carId() const;
    QList<qint64> chosenVisits() const;

    std::unique_ptr<Store> m_store;
    QLabel *m_place;
    QLineEdit *m_search;
    QTableWidget *m_cars;
    QTableWidget *m_visits;
    QTabWidget *m_tabs;
    QPlainTextEdit *m_visitText;
    QTableWidget *m_codes;
    QTableWidget *m_compare;
    QList<CarSummary> m_carList;
    QList<VisitSummary> m_visitList;
};

} // namespace history
