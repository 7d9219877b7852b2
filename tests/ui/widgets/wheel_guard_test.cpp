// The wheel over a value control without the focus scrolls the page and
// changes nothing; with the focus it still changes the value.

#include "widgets_fixture.h"

#include "widgets/app_dropdown.h"
#include "widgets/wheel_guard.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QWheelEvent>

#include <functional>

namespace {

class WheelGuardTest : public WidgetFixture {};

// One notch of the wheel, down, over the middle of `w`.
void wheelDownOver(QWidget* w)
{
    // The middle of the widget, in its own coordinates; the event also needs the matching global
    // point.
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    // The empty QPoint is the pixel delta, so only the angle delta carries the movement. It counts
    // eighths of a degree: 120 is the usual 15-degree notch, and the minus sign turns the wheel
    // towards the user.
    QWheelEvent e(local, w->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    // Delivery is synchronous, so the caller can check the result on its next line. An ignored
    // wheel event climbs from the widget to its parents, which is how a scroll area around it can
    // receive it.
    QCoreApplication::sendEvent(w, &e);
}

TEST_F(WheelGuardTest, ValueControlsWithoutFocusScrollThePageInstead)
{
    // What the program does at start.
    scope.applyToApplication();
    struct Case {
        const char* name;
        // Builds the control under the given parent, which owns it, and returns the widget that is
        // to receive the wheel.
        std::function<QWidget*(QWidget*)> make;
        // Reads the value as text, so one comparison serves numbers, dates and drop-down entries
        // alike.
        std::function<QString(QWidget*)> value;
        bool guarded;
    };
    const Case cases[] = {
        {"drop-down",
         [](QWidget* p) {
             auto* d = new AppDropdown(QStringLiteral("Objetivo"), p);
             // Eighteen entries, 20 to 360. The chosen 160 is the eighth, with neighbours on both
             // sides, so a notch taken by the control must show as another entry.
             for (int h = 20; h <= 360; h += 20)
                 d->addItem(QString::number(h), h);
             d->setCurrentValue(160);
             // The wheel goes to the inner combo box, not to the AppDropdown around it.
             return d->comboBox();
         },
         [](QWidget* w) { return static_cast<QComboBox*>(w)->currentText(); }, true},
        {"spin box",
         [](QWidget* p) {
             auto* s = new QSpinBox(p);
             // The value starts away from both ends of the range; at the lower end a downward
             // notch could change nothing and the focused check would fail.
             s->setRange(0, 100);
             s->setValue(50);
             return s;
         },
         [](QWidget* w) { return QString::number(static_cast<QSpinBox*>(w)->value()); }, true},
        {"decimal spin box",
         [](QWidget* p) {
             auto* s = new QDoubleSpinBox(p);
             s->setValue(5.5);
             return s;
         },
         [](QWidget* w) { return QString::number(static_cast<QDoubleSpinBox*>(w)->value()); }, true},
        {"date field", [](QWidget* p) { return new QDateEdit(QDate(2026, 3, 10), p); },
         [](QWidget* w) { return static_cast<QDateEdit*>(w)->date().toString(Qt::ISODate); }, true},
        {"slider",
         [](QWidget* p) {
             auto* s = new QSlider(Qt::Horizontal, p);
             s->setRange(1, 40);
             s->setValue(14);
             return s;
         },
         [](QWidget* w) { return QString::number(static_cast<QSlider*>(w)->value()); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        // With 600 pixels above the control and 900 below, the body is far taller than the
        // 300-pixel view. Once the control is brought into view the page can still move down.
        column->addSpacing(600);
        QWidget* control = c.make(body);
        column->addWidget(control);
        // A second control that can hold the focus, so the one under test does not.
        auto* other = new QSpinBox(body);
        column->addWidget(other);
        column->addSpacing(900);
        scroll->setWidget(body);
        scroll->setFixedHeight(300);
        place(scroll);
        scroll->ensureWidgetVisible(control);
        QCoreApplication::processEvents();
        other->setFocus(Qt::OtherFocusReason);
        // Stops here if the control has the focus, since the checks below would then test the
        // wrong case.
        ASSERT_FALSE(control->hasFocus());
        EXPECT_TRUE(WheelGuard::guards(control));
        // Qt hands the focus to a wheel-focus control the wheel reaches.
        EXPECT_NE(control->focusPolicy(), Qt::WheelFocus);

        // Both readings come after ensureWidgetVisible, so a later difference is due to the wheel
        // alone.
        const QString before = c.value(control);
        const int scrolled = scroll->verticalScrollBar()->value();
        wheelDownOver(control);
        EXPECT_EQ(c.value(control), before) << "the wheel changed a control without the focus";
        EXPECT_GT(scroll->verticalScrollBar()->value(), scrolled) << "the page did not scroll";

        // Focused (Tab or a click), the control takes the wheel as before.
        control->setFocus(Qt::TabFocusReason);
        // Read afresh, because the first notch has already moved the page.
        const int page = scroll->verticalScrollBar()->value();
        wheelDownOver(control);
        EXPECT_NE(c.value(control), before) << "a focused control ignored the wheel";
        EXPECT_EQ(scroll->verticalScrollBar()->value(), page);
        pageLayout->removeWidget(scroll);
        // Deletes the body and both controls too, leaving the shared page empty for the next case.
        delete scroll;
    }
    // The page's own scroll bar is how it scrolls.
    QScrollBar bar(Qt::Vertical);
    EXPECT_FALSE(WheelGuard::guards(&bar));
}

}  // namespace
