// The settings dialog. Its controls hold the link settings in force; the
// kept copy (and option.cfg) change only on "ОК" and when the first-run
// search saves.
#pragma once

class TCOMPortFunc;

#include "app/language.h"
#include "app/optioncfg.h"
#include "link/linksettings.h"
#include "link/workers.h"
#include "platform/worker.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <thread>

class QComboBox;
class QSpinBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QLabel;
class HistoryChoice;
class QFileSystemWatcher;
class QTimer;
class QGridLayout;

// The kept settings and the outcome of the last file operation. CfgHandle
// is -1 when no settings file could be read at start (then the dialog's
// controls, not the kept copy, are what the user last chose).
struct SettingsState {
    int32_t CfgHandle = 0;
    int32_t CfgResult = 0;
    KeptSettings Kept;
};
extern SettingsState Settings;

class TOptionBox : public QDialog, public LinkSettingsSource {
    Q_OBJECT
public:
    // The program's link, which the window's workers talk through.
    TCOMPortFunc *Link = nullptr;
    explicit TOptionBox(QWidget *parent = nullptr);
    ~TOptionBox() override;

    LinkSettings linkSettings() const override;

    // Puts the kept values into the controls (after a read or a save).
    void ApplyKept();
    // Reads option.cfg into the kept copy and the controls; false when the
    // file is missing (the caller then offers the first run).
    bool LoadAtStart();
    // Saves the controls into the kept copy and option.cfg; on failure the
    // error box has been shown and false is returned.
    bool SaveFromControls();
    // The first run's file: the given values with the port in use.
    bool SaveFirstRun(KeptSettings k);
    // option.cfg names a typed port but option.port is gone: no port is in
    // force and the kept choice stays as it is until the user picks one.
    bool TypedPortMissing() const { return m_typedPortMissing; }
    static const QString kTypedPortMissing; // the status text that says so

    QComboBox *ComboBox1; // port
    QComboBox *ComboBox2; // speed
    QSpinBox *UpDown1;    // initialisation cycle
    QSpinBox *UpDown2;    // request interval
    QSpinBox *UpDown3;    // P3 interval
    QLineEdit *Edit4;     // wake-up pulse (hidden)
    QProgressBar *ProgressBar1;
    QPushButton *Button6; // ОК
    QPushButton *BitBtn1; // Отмена
    QPushButton *BitBtn2; // initialisation search
    QPushButton *CheckButton; // "Проверить адаптер"
    QComboBox *ComboBox3; // adapter kind
    QLabel *AdapterHint;  // why the pulse settings are off for an ELM327
    HistoryChoice *HistoryRows; // "Не вести историю", the history's server

    // The texts of the adapter list, in the order of AdapterKind.
    static const QString kKLineAdapter, kElm327Adapter;
    // What the dialog and the first-run dialog say where the wake-up pulse
    // is the adapter's own business.
    static const QString kNoPulseHint;
    AdapterKind ChosenAdapter() const;

    void Button6Click();
    void BitBtn1Click();
    void BitBtn2Click();
    // Checks the adapter on the chosen port on a thread of its own and
    // shows the findings when it is done.
    void CheckButtonClick();
    // The list afresh from the ports the system has (a cable was plugged
    // in or out).
    void RefillPorts();

signals:
    // The adapter check's findings, one line each (queued to the UI thread).
    void adapterChecked(const QStringList &lines);

protected:
    void showEvent(QShowEvent *e) override;
    void done(int r) override;

private:
    void FormShow();
    void FormClose();
    void Publish();
    int CurrentPortIndex();
    bool WriteKept();
    void SelectPort(int index);
    int PortCount() const;
    // The entry of the port kept in option.port; -1 when it has none.
    int TypedIndex() const;
    void WatchPorts(bool on);
    void ShowFindings(const QStringList &lines);
    void BuildAdapterChoice(QGridLayout *grid);
    void ShowAdapterKind();

    mutable std::mutex m_mutex;
    LinkSettings m_inForce;
    bool m_typedPortMissing = false;
    bool m_portPicked = false; // by the user since the dialog opened
    QString m_typed;           // the port kept in option.port
    QFileSystemWatcher *m_portWatch = nullptr;
    QTimer *m_portSettle = nullptr; // udev makes a port's links a moment after its node
    std::thread m_check;
    std::atomic<bool> m_checkStop{false};
    void BuildLanguageChoice(QGridLayout *grid);
    QComboBox *m_languageBox = nullptr;             // "Язык интерфейса": Русский, English
    Language m_keptLanguage = Language::Russian;    // option.lang, else the locale's
    AdapterKind m_keptAdapter = AdapterKind::KLine; // option.adapter
    int m_keptLatency = -1;                         // option.latency, by hand
};

extern TOptionBox *OptionBox;
