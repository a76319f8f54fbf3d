/*
 * A toolbar that replays a recording pass by pass. A QTimer tick scales an elapsed clock by the
 * speed, maps it to a pass through the recording's times and hands each due pass to ShowPass.
 * Seeking, stepping, the slider and the time field all go through seek and showAt, which keep
 * m_position, the slider and the labels together. Two marks bound a stretch for a report, and
 * Closed is called after pausing when the user closes the recording.
 */
#include "engine/playbackbar.h"

#include "platform/flatbutton.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// A tick never feeds more passes than a strip chart shows: beyond that the
// position jumps, so a slow machine stays with the clock.
constexpr int kMaxPassesATick = 120;

} // namespace

PlaybackBar::PlaybackBar(QWidget *parent) : QWidget(parent)
{
    setObjectName("PlaybackBar");
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(2, 2, 2, 2);
    h->setSpacing(4);
    StepBackButton = platform::makeFlatButton(this, "StepBackButton", QStringLiteral("◀|"), 32);
    StepBackButton->setToolTip(QStringLiteral("Шаг назад"));
    PlayButton = platform::makeFlatButton(this, "PlayButton", QStringLiteral("Воспр."), 70);
    StepForwardButton = platform::makeFlatButton(this, "StepForwardButton", QStringLiteral("|▶"), 32);
    StepForwardButton->setToolTip(QStringLiteral("Шаг вперёд"));
    SpeedList = new QComboBox(this);
    SpeedList->setObjectName("SpeedList");
    for (int s : kSpeeds)
        SpeedList->addItem(QStringLiteral("×%1").arg(s), s);
    PositionSlider = new QSlider(Qt::Horizontal, this);
    PositionSlider->setObjectName("PositionSlider");
    PositionSlider->setMinimumWidth(200);
    TimeLabel = new QLabel(this);
    TimeLabel->setObjectName("TimeLabel");
    JumpEdit = new QLineEdit(this);
    JumpEdit->setObjectName("JumpEdit");
    JumpEdit->setPlaceholderText(QStringLiteral("перейти: чч:мм:сс"));
    JumpEdit->setFixedWidth(130);
    MarkButton = platform::makeFlatButton(this, "MarkButton", QStringLiteral("Метка"), 60);
    MarkButton->setToolTip(QStringLiteral("Начало и конец отрезка для отчёта"));
    MarksLabel = new QLabel(this);
    MarksLabel->setObjectName("MarksLabel");
    CloseButton = platform::makeFlatButton(this, "CloseButton", QStringLiteral("Закрыть запись"), 110);
    for (QWidget *w : std::initializer_list<QWidget *>{StepBackButton, PlayButton, StepForwardButton, SpeedList})
        h->addWidget(w);
    h->addWidget(PositionSlider, 1);
    for (QWidget *w : std::initializer_list<QWidget *>{TimeLabel, JumpEdit, MarkButton, MarksLabel, CloseButton})
        h->addWidget(w);

    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    connect(PlayButton, &QToolButton::clicked, this, [this] { playing() ? pause() : play(); });
    connect(StepBackButton, &QToolButton::clicked, this, [this] { step(-1); });
    connect(StepForwardButton, &QToolButton::clicked, this, [this] { step(1); });
    // Each entry holds its multiplier as item data, so the index maps straight to a speed.
    connect(SpeedList, &QComboBox::currentIndexChanged, this,
            [this](int i) { setSpeed(SpeedList->itemData(i).toInt()); });
    // The user's drag: the pass under the handle is shown at once.
    connect(PositionSlider, &QSlider::valueChanged, this, [this](int pass) {
        // showAt moves the slider with its signals blocked, so only the user's moves reach here;
        // the test also ignores a move onto the pass already shown.
        if (pass != m_position)
            seek(pass);
    });
    connect(JumpEdit, &QLineEdit::returnPressed, this, [this] {
        if (jumpTo(JumpEdit->text()))
            JumpEdit->clear();
    });
    connect(MarkButton, &QToolButton::clicked, this, [this] { MarkButtonClick(); });
    connect(CloseButton, &QToolButton::clicked, this, [this] {
        pause();
        if (Closed)
            Closed();
    });
}

void PlaybackBar::setRecording(std::shared_ptr<const Recording> recording)
{
    // Pausing first stops the timer, so no tick reads the recording being replaced.
    pause();
    m_recording = std::move(recording);
    m_markFrom.reset();
    m_markTo.reset();
    // A missing or empty recording still gets a range of 0 to 0.
    const int last = m_recording ? std::max(0, m_recording->passCount() - 1) : 0;
    {
        const QSignalBlocker block(PositionSlider);
        PositionSlider->setRange(0, last);
        // The page step is a twentieth of the range, at least 1: 1000 passes give 49.
        PositionSlider->setPageStep(std::max(1, last / 20));
        PositionSlider->setValue(0);
    }
    m_position = 0;
    if (m_recording && !m_recording->empty())
        showAt(0, false);
    updateTexts();
}

void PlaybackBar::play()
{
    if (!m_recording || m_recording->empty())
        return;
    if (m_position >= m_recording->passCount() - 1)
        showAt(0, false); // played to the end: from the start again
    // m_playFrom and the restarted clock fix which recording time corresponds to this moment; each
    // tick measures from there.
    m_playFrom = m_recording->time(m_position);
    m_clock.start();
    m_timer.start();
    PlayButton->setText(QStringLiteral("Пауза"));
}

void PlaybackBar::pause()
{
    m_timer.stop();
    PlayButton->setText(QStringLiteral("Воспр."));
}

void PlaybackBar::setSpeed(int speed)
{
    if (speed <= 0 || speed == m_speed)
        return;
    // The clock restarts at the pass shown, so the position never jumps.
    if (playing() && m_recording) {
        m_playFrom = m_recording->time(m_position);
        m_clock.start();
    }
    m_speed = speed;
    const int index = SpeedList->findData(speed);
    if (index >= 0 && index != SpeedList->currentIndex()) {
        const QSignalBlocker block(SpeedList);
        SpeedList->setCurrentIndex(index);
    }
}

void PlaybackBar::step(int passes)
{
    pause();
    seek(m_position + passes);
}

void PlaybackBar::seek(int pass)
{
    if (!m_recording || m_recording->empty())
        return;
    pass = std::clamp(pass, 0, m_recording->passCount() - 1);
    // Only a move of exactly one pass forward is reported to ShowPass as continuous; any other
    // jump, back or further ahead, is not.
    showAt(pass, pass == m_position + 1);
    // While playing, the clock restarts from the new pass so the next tick does not pull the
    // position back.
    if (playing()) {
        m_playFrom = m_recording->time(m_position);
        m_clock.start();
    }
}

bool PlaybackBar::jumpTo(const QString &text)
{
    if (!m_recording)
        return false;
    // [[hh:]mm:]ss[.f] with a point or a comma.
    static const QRegularExpression kTime(QStringLiteral("^\\s*(?:(?:(\\d+):)?(\\d+):)?(\\d+(?:[.,]\\d*)?)\\s*$"));
    const QRegularExpressionMatch m = kTime.match(text);
    if (!m.hasMatch())
        return false;
    const double seconds = m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60
                           + QString(m.captured(3)).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
    // The time counts from the first pass's time, as TimeLabel shows it.
    seek(m_recording->passAt(m_recording->time(0) + seconds));
    return true;
}

void PlaybackBar::MarkButtonClick()
{
    if (!m_recording)
        return;
    // Clicks cycle: with no marks, the start is set at the current pass; with a start only, the
    // end is set; with both, both are cleared.
    if (!m_markFrom || m_markTo) {
        const bool forget = m_markTo.has_value();
        m_markFrom = forget ? std::nullopt : std::optional<int>(m_position);
        m_markTo.reset();
    } else {
        m_markTo = m_position;
    }
    updateTexts();
}

std::optional<std::pair<int, int>> PlaybackBar::marks() const
{
    if (!m_markFrom || !m_markTo)
        return std::nullopt;
    // Marks may be set in either order; the pair comes back lower first.
    return std::pair{std::min(*m_markFrom, *m_markTo), std::max(*m_markFrom, *m_markTo)};
}

QString PlaybackBar::timeText(double seconds)
{
    // Works in rounded tenths, with negatives taken as 0: 3725.46 s is 37255 tenths, shown as
    // 01:02:05.5.
    const long long tenths = std::llround(std::max(0.0, seconds) * 10);
    return QStringLiteral("%1:%2:%3.%4")
        .arg(tenths / 36000, 2, 10, QLatin1Char('0'))
        .arg(tenths / 600 % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths / 10 % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

void PlaybackBar::tick()
{
    if (!m_recording || m_recording->empty()) {
        pause();
        return;
    }
    // The recording time now is the start time plus real seconds times the speed: 2.5 s at ×4 is
    // 10 s past m_playFrom.
    const double now = m_playFrom + double(m_clock.nsecsElapsed()) / 1e9 * m_speed;
    const int target = m_recording->passAt(now);
    const int last = m_recording->passCount() - 1;
    // A gap over kMaxPassesATick jumps straight to the target as one non-continuous pass;
    // otherwise each pass in between is shown in order as continuous.
    if (target - m_position > kMaxPassesATick) {
        showAt(target, false);
    } else {
        for (int pass = m_position + 1; pass <= target; ++pass)
            showAt(pass, true);
    }
    // Playback stops itself at the last pass; play then starts again from pass 0.
    if (m_position >= last)
        pause();
}

void PlaybackBar::showAt(int pass, bool continuous)
{
    m_position = pass;
    // With ShowPass unset the bar still tracks its position, slider and texts.
    if (ShowPass)
        ShowPass(pass, continuous);
    {
        const QSignalBlocker block(PositionSlider);
        PositionSlider->setValue(pass);
    }
    updateTexts();
}

void PlaybackBar::updateTexts()
{
    if (!m_recording || m_recording->empty()) {
        TimeLabel->clear();
        MarksLabel->clear();
        return;
    }
    const double start = m_recording->time(0);
    // Times are shown relative to the first pass, against the recording's span.
    TimeLabel->setText(timeText(m_recording->time(m_position) - start) + QStringLiteral(" / ")
                       + timeText(m_recording->span()));
    QString marks;
    // A start mark alone shows with a trailing dash until the end mark is set.
    if (m_markFrom)
        marks = timeText(m_recording->time(*m_markFrom) - start) + QStringLiteral(" –");
    if (m_markTo)
        marks += QStringLiteral(" ") + timeText(m_recording->time(*m_markTo) - start);
    MarksLabel->setText(marks);
}

} // namespace engine
