/*
 * Lets the user choose one worker and a span of his records to delete, and hands that choice back
 * without deleting anything. The static pick() shows the sheet through the navigator and suspends
 * until its route closes. Meanwhile the controls and date pickers go through the setters, which
 * change the stored choice and then call refresh() to redraw the controls from it. Submitting
 * closes the route with selection() wrapped in a QVariant, which pick() unpacks. The chips, the
 * stacked pages and the scope enum share one order, since the enum value serves as the index into
 * both.
 */
#include "screens/company/worker_cleanup_sheet.h"

#include "async/report_failures.h"
#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "texts/app_texts.h"
#include "widgets/app_date_picker.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_icons.h"
#include "widgets/haptic_service.h"
#include "widgets/sheet_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The same red is also written as #EF4444 in the style sheets of the warning and the submit
// button, so a change here has to be repeated there.
const QColor kSheetRed = QColor::fromRgba(0xFFEF4444);

// Plain text format makes a worker's name that contains markup appear literally instead of being
// rendered, which matters for the warning label because refresh() puts the name in it.
QLabel* textLabel(const QString& text, int px, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(weight);
    l->setFont(f);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(color.name(QColor::HexArgb)));
    return l;
}

// Gives the #AARRGGBB form that Qt style sheets accept, with the alpha first. For example,
// kSheetRed at 0.08 becomes #14ef4444. The colour is taken by value, so the caller's stays opaque.
QString cssRgba(QColor c, double alpha)
{
    c.setAlphaF(alpha);
    return c.name(QColor::HexArgb);
}

}  // namespace

// The constructor also builds the chips' object names from these words, such as "scope_month", so
// renaming one changes both the stored value and the widget name. The switch has no default, which
// lets a compiler warn when a new scope is not handled.
QString WorkerCleanupSelection::scopeName() const
{
    switch (scope) {
    case WorkerCleanupScope::month: return QStringLiteral("month");
    case WorkerCleanupScope::customRange: return QStringLiteral("customRange");
    case WorkerCleanupScope::all: break;
    }
    return QStringLiteral("all");
}

// Only a custom range can be incomplete: a month has its days worked out later and "all" has none.
// Both ends count, so a start and end on the same day is a valid one-day range.
bool WorkerCleanupSheet::_canSubmitCleanupSelection(WorkerCleanupScope scope, const std::optional<QDate>& start,
                                                    const std::optional<QDate>& end)
{
    if (scope != WorkerCleanupScope::customRange)
        return true;
    return start && end && *end >= *start;
}

// Stepping to the next month's first day and back one avoids any table of month lengths. For 15
// February 2024 it goes from 1 February to 1 March and back to 29 February; in December the step
// crosses into the next year.
std::pair<QDate, QDate> WorkerCleanupSheet::monthDays(QDate month)
{
    const QDate first(month.year(), month.month(), 1);
    return {first, first.addMonths(1).addDays(-1)};
}

WorkerCleanupSheet::WorkerCleanupSheet(QList<WorkerCleanupTarget> targets, QColor companyColor, QWidget* parent)
    : QWidget(parent), targets_(std::move(targets)), color_(companyColor), month_(QDate::currentDate())
{
    setObjectName(QStringLiteral("WorkerCleanupSheet"));
    // Language, darkness and palette are read once here, so a sheet that is already open keeps the
    // appearance it started with.
    const AppearanceScope& scope = AppearanceScope::current();
    lang_ = scope.languageCode();
    dark_ = scope.isDark();
    palette_ = scope.palette();
    const QColor primary = dark_ ? QColor(Qt::white) : QColor::fromRgba(0xFF111827);
    const QColor secondary = dark_ ? QColor::fromRgba(0xFF8E8E93) : QColor::fromRgba(0xFF6B7280);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new SheetPanel(palette_.surface, 24, true, palette_.border);
    outer->addWidget(panel);
    auto* col = panel->contentLayout();
    col->setSpacing(12);
    col->addWidget(textLabel(AppTexts::borrarRegistrosTrabajador(lang_), 20, QFont::Bold, primary, panel));
    col->addWidget(textLabel(AppTexts::seleccionaTrabajadorYAlcance(lang_), 13, QFont::Normal, secondary, panel));

    worker_ = new AppDropdown(AppTexts::trabajador(lang_), panel);
    worker_->setObjectName(QStringLiteral("workerChoice"));
    // Items are added in the order of targets_, so a dropdown index is also an index into that
    // list, as setTarget() expects.
    for (const WorkerCleanupTarget& t : targets_)
        worker_->addItem(t.active ? t.workerName
                                  : t.workerName + QStringLiteral(" · ") + AppTexts::trabajadorInactivo(lang_));
    // With this policy the box takes its width from the minimum length of 12 characters rather
    // than from its longest entry, so a long worker name cannot widen the sheet.
    worker_->comboBox()->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    worker_->comboBox()->setMinimumContentsLength(12);
    connect(worker_, &AppDropdown::activated, this, [this](int i) { setTarget(i); });
    col->addWidget(worker_);

    col->addWidget(textLabel(AppTexts::tipoDeBorrado(lang_), 14, QFont::DemiBold, primary, panel));
    auto* chips = new QHBoxLayout();
    chips->setSpacing(8);
    // Keep these in the enum's order: refresh() compares a chip's position with int(scope_) to
    // decide which is checked and which is red.
    const std::pair<WorkerCleanupScope, QString> scopes[] = {{WorkerCleanupScope::month, AppTexts::porMes(lang_)},
                                                            {WorkerCleanupScope::customRange, AppTexts::porRango(lang_)},
                                                            {WorkerCleanupScope::all, AppTexts::todosBorrado(lang_)}};
    for (const auto& [s, label] : scopes) {
        auto* chip = new QPushButton(label, panel);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setObjectName(QStringLiteral("scope_") + WorkerCleanupSelection{{}, s, {}, {}}.scopeName());
        // Each click handler captures its own copy of the scope by value, because the loop
        // variable and the array are gone when a click arrives.
        const WorkerCleanupScope value = s;
        connect(chip, &QPushButton::clicked, this, [this, value] {
            HapticService::lightImpact();
            setScope(value);
        });
        chips->addWidget(chip);
        chips_ << chip;
    }
    chips->addStretch(1);
    col->addLayout(chips);

    // Has to exist before the selectorRow() calls below, which use it as the parent of the new
    // buttons; the page layouts then take the buttons over.
    scopeArea_ = new QStackedWidget(panel);
    auto* monthPage = new QWidget(scopeArea_);
    auto* ml = new QVBoxLayout(monthPage);
    ml->setContentsMargins(0, 0, 0, 0);
    monthRow_ = selectorRow(QStringLiteral("monthRow"), [this] { return pickMonth(); });
    ml->addWidget(monthRow_);
    ml->addStretch(1);
    auto* rangePage = new QWidget(scopeArea_);
    auto* rl = new QVBoxLayout(rangePage);
    rl->setContentsMargins(0, 0, 0, 0);
    startRow_ = selectorRow(QStringLiteral("startRow"), [this] { return pickStart(); });
    endRow_ = selectorRow(QStringLiteral("endRow"), [this] { return pickEnd(); });
    rl->addWidget(startRow_);
    rl->addWidget(endRow_);
    warning_ = textLabel(QString(), 13, QFont::Normal, kSheetRed, scopeArea_);
    warning_->setObjectName(QStringLiteral("allWarning"));
    // Replaces the style sheet that textLabel() set, so the text colour has to be given again
    // here.
    warning_->setStyleSheet(QStringLiteral("QLabel{color:#EF4444;background:%1;border:1px solid %2;border-radius:14px;"
                                           "padding:12px;}")
                                .arg(cssRgba(kSheetRed, 0.08), cssRgba(kSheetRed, 0.22)));
    // The order of these three calls fixes the page numbers: month 0, range 1, warning 2, matching
    // the enum values used in refresh().
    scopeArea_->addWidget(monthPage);
    scopeArea_->addWidget(rangePage);
    scopeArea_->addWidget(warning_);
    col->addWidget(scopeArea_);

    submit_ = new QPushButton(AppTexts::revisarBorrado(lang_), panel);
    submit_->setObjectName(QStringLiteral("revisarBorrado"));
    submit_->setCursor(Qt::PointingHandCursor);
    submit_->setMinimumHeight(48);
    submit_->setStyleSheet(QStringLiteral("QPushButton{background:#EF4444;color:white;font-weight:bold;border:none;"
                                          "border-radius:14px;}QPushButton:disabled{background:%1;}")
                               .arg(cssRgba(kSheetRed, 0.35)));
    // The condition is checked again at the click, so the route never closes with a half-filled or
    // reversed range, whatever state the button is in.
    connect(submit_, &QPushButton::clicked, this, [this] {
        if (_canSubmitCleanupSelection(scope_, start_, end_))
            closeRoute(this, QVariant::fromValue(selection()));
    });
    col->addWidget(submit_);
    // Must stay last, as it touches the dropdown, chips, rows, warning and submit button, all of
    // which have to be created first.
    refresh();
}

QPushButton* WorkerCleanupSheet::selectorRow(const QString& objectName, std::function<QCoro::Task<>()> action)
{
    auto* row = new QPushButton(scopeArea_);
    row->setObjectName(objectName);
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(56);
    row->setIcon(AppIcons::icon(AppIcon::calendar, 18, color_));
    row->setStyleSheet(QStringLiteral("QPushButton{text-align:left;padding:8px 12px;border:1px solid %1;"
                                      "border-radius:14px;color:%2;background:transparent;}")
                           .arg(dark_ ? QStringLiteral("#2C2C2E") : QStringLiteral("#E5E7EB"),
                                (dark_ ? QColor(Qt::white) : QColor::fromRgba(0xFF111827)).name()));
    // A slot cannot await, so the picker's task is started here and handed to reportingFailures().
    // The action is captured by value and so lives as long as the connection.
    connect(row, &QPushButton::clicked, this, [action] { async::reportingFailures(action()); });
    return row;
}

QCoro::Task<std::optional<WorkerCleanupSelection>> WorkerCleanupSheet::pick(QWidget* context,
                                                                            QList<WorkerCleanupTarget> targets,
                                                                            QColor companyColor)
{
    Navigator* navigator = Navigator::of(context);
    // Without a navigator the caller gets the same empty result as for a dismissed sheet. The
    // sheet is created only after this check, so nothing is left behind.
    if (!navigator)
        co_return std::nullopt;
    const QVariant r = co_await navigator->showBottomSheet(new WorkerCleanupSheet(std::move(targets), companyColor));
    // A route closed without a selection yields a variant that does not convert, and this turns it
    // into "none".
    if (!r.canConvert<WorkerCleanupSelection>())
        co_return std::nullopt;
    co_return r.value<WorkerCleanupSelection>();
}

void WorkerCleanupSheet::setTarget(int index)
{
    // An index outside the list, such as -1, is ignored, which keeps target_ valid for a non-empty
    // list. The refresh still runs and puts the dropdown back on the current worker.
    if (index >= 0 && index < targets_.size())
        target_ = index;
    refresh();
}

void WorkerCleanupSheet::setScope(WorkerCleanupScope scope)
{
    scope_ = scope;
    refresh();
}

void WorkerCleanupSheet::setMonth(QDate month)
{
    // Any day of the month may come in from the picker; 17 March is stored as 1 March.
    month_ = QDate(month.year(), month.month(), 1);
    refresh();
}

void WorkerCleanupSheet::setRangeStart(QDate day)
{
    start_ = day;
    // With a range of 3 to 8 May, a new start of 10 May gives 10 to 10 May, so the range never
    // turns around from this side. A missing end stays missing.
    if (end_ && *end_ < day)
        end_ = day;
    refresh();
}

void WorkerCleanupSheet::setRangeEnd(QDate day)
{
    // The start is not moved to fit. An end before it is kept as given, and refresh() then
    // disables submitting.
    end_ = day;
    refresh();
}

WorkerCleanupSelection WorkerCleanupSheet::selection() const
{
    WorkerCleanupSelection s;
    if (!targets_.isEmpty())
        s.target = targets_[target_];
    s.scope = scope_;
    // Days chosen for a custom range stay stored when the scope changes, but are only copied out
    // for that scope. "All" leaves both ends empty.
    if (scope_ == WorkerCleanupScope::month) {
        const auto [first, last] = monthDays(month_);
        s.start = first;
        s.end = last;
    } else if (scope_ == WorkerCleanupScope::customRange) {
        s.start = start_;
        s.end = end_;
    }
    return s;
}

QCoro::Task<> WorkerCleanupSheet::pickMonth()
{
    // The sheet may be destroyed while the picker is open, so the coroutine checks this guarded
    // pointer before touching any member after the await. The other two pickers do the same.
    QPointer<WorkerCleanupSheet> self(this);
    const int year = QDate::currentDate().year();
    const auto day = co_await AppDatePicker::pickDate(this, month_, QDate(year - 5, 1, 1), QDate(year + 1, 12, 31));
    if (self && day)
        setMonth(*day);
}

QCoro::Task<> WorkerCleanupSheet::pickStart()
{
    QPointer<WorkerCleanupSheet> self(this);
    const int year = QDate::currentDate().year();
    const auto day = co_await AppDatePicker::pickDate(this, start_.value_or(QDate::currentDate()),
                                                      QDate(year - 5, 1, 1), QDate(year + 1, 12, 31));
    if (self && day)
        setRangeStart(*day);
}

QCoro::Task<> WorkerCleanupSheet::pickEnd()
{
    QPointer<WorkerCleanupSheet> self(this);
    const int year = QDate::currentDate().year();
    // The picker opens on the chosen end, else on the start, else on today. Its lower limit is the
    // start when there is one, so the user is not offered a reversed range.
    const QDate initial = end_.value_or(start_.value_or(QDate::currentDate()));
    const auto day = co_await AppDatePicker::pickDate(this, initial, start_.value_or(QDate(year - 5, 1, 1)),
                                                      QDate(year + 1, 12, 31));
    if (self && day)
        setRangeEnd(*day);
}

void WorkerCleanupSheet::refresh()
{
    // The index is set only when it differs, and never for an empty list, where target_ is still 0
    // but has no entry.
    if (!targets_.isEmpty() && worker_->currentIndex() != target_)
        worker_->setCurrentIndex(target_);
    const QString border = dark_ ? QStringLiteral("#48484A") : QStringLiteral("#9CA3AF");
    for (int i = 0; i < chips_.size(); ++i) {
        const bool danger = i == int(WorkerCleanupScope::all);
        const bool on = i == int(scope_);
        chips_[i]->setChecked(on);
        const QColor fill = danger ? kSheetRed : color_;
        chips_[i]->setStyleSheet(
            on ? QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:16px;padding:7px 14px;"
                                "font-weight:600;}")
                     .arg(fill.name())
               : QStringLiteral("QPushButton{background:transparent;color:%1;border:1px solid %2;border-radius:16px;"
                                "padding:7px 14px;}")
                     .arg(danger ? kSheetRed.name() : (dark_ ? QStringLiteral("#FFFFFF") : QStringLiteral("#111827")),
                          danger ? cssRgba(kSheetRed, 0.28) : border));
    }
    scopeArea_->setCurrentIndex(int(scope_));
    // The button shows label and value on two lines, while the accessible name joins them with a
    // colon into a single phrase.
    const auto row = [](QPushButton* b, const QString& label, const QString& value) {
        b->setText(label + QStringLiteral("\n") + value);
        b->setAccessibleName(label + QStringLiteral(": ") + value);
    };
    row(monthRow_, AppTexts::mesABorrar(lang_), month_.toString(QStringLiteral("MM/yyyy")));
    row(startRow_, AppTexts::inicioBorrado(lang_),
        start_ ? start_->toString(QStringLiteral("dd/MM/yyyy")) : AppTexts::seleccionarFecha(lang_));
    row(endRow_, AppTexts::fin(lang_),
        end_ ? end_->toString(QStringLiteral("dd/MM/yyyy")) : AppTexts::seleccionarFecha(lang_));
    if (!targets_.isEmpty())
        warning_->setText(AppTexts::borrarTodosRegistrosTrabajadorAdvertencia(lang_, targets_[target_].workerName));
    submit_->setEnabled(_canSubmitCleanupSelection(scope_, start_, end_));
}
