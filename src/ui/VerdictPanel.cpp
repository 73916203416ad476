/*
 * VerdictPanel routes each of its three public Show calls through Show. Show sets the panel's
 * colours, the word's size, the icon's size and shape, and the texts for the state. VerdictIcon
 * paints its shape in the foreground colour, scaled to whatever square size Show gives it.
 * Background and Foreground are static, so the colours can be checked with ContrastRatio.
 * ContrastRatio uses the sRGB relative luminance as WCAG 2 defines it.
 */
#include "ui/VerdictPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

namespace bw::ui {

// The shape beside the word: drawn in the text colour on the panel.
class VerdictIcon : public QWidget {
public:
    explicit VerdictIcon(QWidget* parent) : QWidget(parent) {
        // This is the starting size; Show resizes it for each state.
        setFixedSize(VerdictPanel::kWordPixels, VerdictPanel::kWordPixels);
    }
    void Set(VerdictPanel::State state, const QColor& colour) {
        state_ = state;
        colour_ = colour;
        // Schedules a repaint with the new shape and colour.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (state_ == VerdictPanel::State::Idle)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // s is the icon's side, 64 for a verdict or 32 otherwise.
        const qreal s = std::min(width(), height());
        // The pen is a tenth of the side, and the box is inset by one pen width on every side.
        // Example: s 64 gives a pen of 6.4 and a box 51.2 wide starting at 6.4, which keeps the
        // stroke inside the widget.
        const qreal pen = s / 10.0;
        p.setPen(QPen(colour_, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const QRectF box(pen, pen, s - 2 * pen, s - 2 * pen);
        switch (state_) {
            case VerdictPanel::State::Pass: {
                // A ticked circle.
                p.drawEllipse(box);
                QPainterPath tick;
                // The tick's points are fractions of the box: down from the left, then up to the
                // right.
                tick.moveTo(box.left() + box.width() * 0.25, box.top() + box.height() * 0.52);
                tick.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.70);
                tick.lineTo(box.left() + box.width() * 0.76, box.top() + box.height() * 0.33);
                p.drawPath(tick);
                break;
            }
            case VerdictPanel::State::Fail: {
                // A crossed octagon, the shape of a stop sign.
                QPolygonF octagon;
                const QPointF c = box.center();
                const qreal r = box.width() / 2.0;
                for (int i = 0; i < 8; ++i) {
                    // Vertices at 22.5° + 45°·i lie on the circle inscribed in the box. Starting
                    // half a step off the axis puts flat sides at the top, bottom, left and right,
                    // as on a stop sign.
                    const qreal a = (22.5 + 45.0 * i) * M_PI / 180.0;
                    octagon << QPointF(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
                }
                p.drawPolygon(octagon);
                // Example: box width 51.2 gives r 25.6 and d about 10.75, the half length of each
                // arm of the cross.
                const qreal d = r * 0.42;
                p.drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
                p.drawLine(QPointF(c.x() - d, c.y() + d), QPointF(c.x() + d, c.y() - d));
                break;
            }
            case VerdictPanel::State::Running: {
                // Three dots: work in progress.
                p.setPen(Qt::NoPen);
                p.setBrush(colour_);
                const qreal dot = s / 8.0;
                for (int i = 0; i < 3; ++i)
                    p.drawEllipse(QPointF(s * (0.25 + 0.25 * i), s / 2.0), dot, dot);
                break;
            }
            case VerdictPanel::State::Idle:
                break;
        }
    }

private:
    VerdictPanel::State state_ = VerdictPanel::State::Idle;
    QColor colour_;
};

namespace {

QFont PixelFont(const QFont& base, int pixels, bool bold) {
    QFont font = base;
    // Sized in pixels, not points, so kWordPixels is a pixel height as the header reckons it.
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

double Luminance(const QColor& c) {
    auto channel = [](double v) {
        v /= 255.0;
        // Turns an 8-bit channel into linear light: a straight scale below the threshold and a 2.4
        // power curve above it. Example: 255 gives 1, 0 gives 0.
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

}  // namespace

VerdictPanel::VerdictPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("VerdictPanel"));
    setAccessibleName(QStringLiteral("Verdict panel"));
    // Without this the Window colour that Show sets would not be painted behind the children.
    setAutoFillBackground(true);
    setFrameShape(QFrame::StyledPanel);
    icon_ = new VerdictIcon(this);
    word_ = new QLabel(this);
    // An assistive tool reads the labels' texts as their names; the
    // descriptions say which is which.
    word_->setAccessibleDescription(QStringLiteral("Verdict"));
    word_->setFont(PixelFont(font(), kWordPixels, true));
    detail_ = new QLabel(this);
    detail_->setAccessibleDescription(QStringLiteral("Verdict detail"));
    detail_->setWordWrap(true);
    detail_->setFont(PixelFont(font(), 17, true));
    // The detail, which holds the failing step's text on a failure, can be selected with the mouse
    // to copy it.
    detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    time_ = new QLabel(this);
    time_->setAccessibleDescription(QStringLiteral("Verdict time"));
    time_->setFont(PixelFont(font(), 15, false));

    auto* top = new QHBoxLayout;
    top->addWidget(icon_);
    top->addSpacing(12);
    top->addWidget(word_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->addLayout(top);
    layout->addWidget(detail_);
    layout->addWidget(time_);
    // Sets the first palette, texts and sizes, so the panel never shows the labels unset.
    ShowIdle();
}

void VerdictPanel::ShowIdle() {
    Show(State::Idle, QStringLiteral("No verdict"), QStringLiteral("Press Start to program."),
         QString());
}

void VerdictPanel::ShowRunning() {
    // The detail is empty and hidden; the time shows only the clock time the run started.
    Show(State::Running, QStringLiteral("Running"), QString(),
         QStringLiteral("Started at ") + QDateTime::currentDateTime().toString("HH:mm:ss"));
}

void VerdictPanel::ShowVerdict(bool passed, const QString& detail, const QDateTime& at) {
    Show(passed ? State::Pass : State::Fail,
         passed ? QStringLiteral("PASS") : QStringLiteral("FAIL"), detail,
         at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

void VerdictPanel::Show(State state, const QString& word, const QString& detail,
                        const QString& time) {
    state_ = state;
    QPalette palette = this->palette();
    const QColor fg = Foreground(state);
    palette.setColor(QPalette::Window, Background(state));
    palette.setColor(QPalette::WindowText, fg);
    setPalette(palette);
    // Each label is also given the foreground colour directly.
    for (QLabel* l : {word_, detail_, time_}) {
        QPalette lp = l->palette();
        lp.setColor(QPalette::WindowText, fg);
        l->setPalette(lp);
    }
    // Only a verdict gets the large type; the other states say less loudly
    // that there is none.
    const bool verdict = state == State::Pass || state == State::Fail;
    // Idle and Running use half size: 32 px for both the word and the icon.
    word_->setFont(PixelFont(font(), verdict ? kWordPixels : kWordPixels / 2, true));
    icon_->setFixedSize(verdict ? kWordPixels : kWordPixels / 2,
                        verdict ? kWordPixels : kWordPixels / 2);
    icon_->Set(state, fg);
    word_->setText(word);
    detail_->setText(detail);
    // An empty detail or time is hidden, so it leaves no blank row.
    detail_->setVisible(!detail.isEmpty());
    time_->setText(time);
    time_->setVisible(!time.isEmpty());
    // Gives assistive tools the whole state in one string, in the form "word: detail (time)",
    // leaving out empty parts.
    setAccessibleDescription(word + (detail.isEmpty() ? QString() : ": " + detail) +
                             (time.isEmpty() ? QString() : " (" + time + ")"));
}

QString VerdictPanel::word() const {
    return word_->text();
}

QString VerdictPanel::detail() const {
    return detail_->text();
}

QString VerdictPanel::timeText() const {
    return time_->text();
}

QColor VerdictPanel::Background(State state) {
    switch (state) {
        case State::Pass:
            return QColor(0x1B, 0x5E, 0x20);  // dark green
        case State::Fail:
            return QColor(0xB7, 0x1C, 0x1C);  // dark red
        case State::Running:
            return QColor(0x26, 0x32, 0x38);  // blue grey
        case State::Idle:
            break;
    }
    // Idle, and any value the switch does not list, get the light grey.
    return QColor(0xEC, 0xEF, 0xF1);  // light grey
}

QColor VerdictPanel::Foreground(State state) {
    // Idle has dark text on its light grey; every other state has white on a dark background.
    return state == State::Idle ? QColor(0x26, 0x32, 0x38) : QColor(Qt::white);
}

double VerdictPanel::ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // 0.05 is added to both luminances, so the ratio runs from 1 for equal colours to 21 for white
    // on black (1.05 / 0.05). Example: white on the Pass green, whose luminance is about 0.083,
    // gives about 7.9.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace bw::ui
