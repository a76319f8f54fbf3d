// The engine window's playback controls, shown while it plays a recording
// instead of a session: the position slider with the recorded time, play
// and pause, the speed (×1, ×4, ×16), a step back and forward, a jump to a
// time, the two marks that bound the report, and the end of playback. The
// bar only moves the position; the window shows each pass it is handed
// through the same model and pages a session feeds.
#pragma once

#include "engine/recording.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;

namespace engine {

class PlaybackBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpeeds[] = {1, 4, 16};
    // How often the position moves on while playing.
    static constexpr int kTickMs = 40;

    explicit PlaybackBar(QWidget *parent = nullptr);

    QToolButton *PlayButton = nullptr; // Воспр. / Пауза
    QToolButton *StepBackButton = nullptr;
    QToolButton *StepForwardButton = nullptr;
    QComboBox *SpeedList = nullptr; // ×1, ×4, ×16
    QSlider *PositionSlider = nullptr;
    QLabel *TimeLabel = nullptr;       // 00:01:23.4 / 01:00:00.0
    QLineEdit *JumpEdit = nullptr;     // чч:мм:сс
    QToolButton *MarkButton = nullptr; // Метка
    QLabel *MarksLabel = nullptr;
    QToolButton *CloseButton = nullptr; // Закрыть запись

    // Shows the recording's first pass.
    void setRecording(std::shared_ptr<const Recording> recording);
    const Recording *recording() const { return m_recording.get(); }
    int position() const { return m_position; }
    bool playing() const { return m_timer.isActive(); }
    int speed() const { return m_speed; }

    // A pass to show; continuous: it is the one after the pass shown last,
    // so the charts go on rather than start afresh.
    std::function<void(int pass, bool continuous)> ShowPass;
    // "Закрыть запись".
    std::function<void()> Closed;

    void play();
    void pause();
    void setSpeed(int speed);
    void step(int passes);
    void seek(int pass);
    // "1:05", "01:02:03", "75.5" (seconds): false when the text is no time.
    bool jumpTo(const QString &text);
    // The first press marks the start of the report's span, the second its
    // end, a third forgets both.
    void MarkButtonClick();
    // The span the marks bound, first pass to last; none until both are set.
    std::optional<std::pair<int, int>> marks() const;

    // "01:02:03.4".
    static QString timeText(double seconds);

private:
    void tick();
    void showAt(int pass, bool continuous);
    void updateTexts();

    std::shared_ptr<const Recording> m_recording;
    int m_position = 0;
    int m_speed = 1;
    std::optional<int> m_markFrom;
    std::optional<int> m_markTo;
    QTimer m_timer;
    // Where the clock of the present run of play started: its time in the
    // recording, and the clock.
    double m_playFrom = 0;
    QElapsedTimer m_clock;
};

} // namespace engine
