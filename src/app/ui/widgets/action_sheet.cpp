/*
 * Builds a sheet of choices from a set of options and turns a click into the answer of an awaited
 * call. show() finds the navigator for a widget, hands it a new sheet and waits; the constructor
 * wires each row to close the route with that row's value, and cancel to close it with none.
 * Colours are read from the current palette at construction, so the rows keep them while the sheet
 * is open.
 */
#include "widgets/action_sheet.h"

#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "theme/app_theme.h"
#include "widgets/sheet_panel.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QColor kActionSheetRed(0xEF, 0x44, 0x44);

}  // namespace

ActionSheet::ActionSheet(const Options& options, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ActionSheet"));
    const AppSkinPalette pal = AppearanceScope::current().palette();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new SheetPanel(pal.surface, 24, true, pal.border, this);
    outer->addWidget(panel);
    QVBoxLayout* col = panel->contentLayout();
    col->setSpacing(6);

    title_ = new QLabel(options.title, panel);
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setAlignment(Qt::AlignCenter);
    title_->setStyleSheet(QStringLiteral("QLabel{font-size:17px;font-weight:700;color:%1;padding-bottom:6px}")
                              .arg(pal.textPrimary.name()));
    col->addWidget(title_);

    // A default-constructed QColor is invalid, so options that leave the accent unset get the
    // palette's.
    const QColor accent = options.accent.isValid() ? options.accent : pal.accent;
    for (const Action& a : options.actions) {
        // A destructive row is red in both words and glyph, whatever accent the options ask for:
        // with a blue accent its icon still starts from kActionSheetRed.
        const QColor ink = AppTheme::readableText(a.destructive ? kActionSheetRed : pal.textPrimary, pal.surface);
        const QColor glyph = AppTheme::readableText(a.destructive ? kActionSheetRed : accent, pal.surface);
        auto* row = new QPushButton(a.text, panel);
        row->setCursor(Qt::PointingHandCursor);
        row->setMinimumHeight(52);
        // "left" in the sheet is the start of the line: mirrored in a
        // right-to-left language.
        if (a.icon) {
            row->setIcon(AppIcons::icon(*a.icon, 22, glyph, layoutDirection()));
            row->setIconSize(QSize(22, 22));
        }
        row->setStyleSheet(
            QStringLiteral("QPushButton{background:transparent;color:%1;border:none;border-radius:14px;"
                           "padding:0 16px;font-size:16px;font-weight:%2;text-align:left}"
                           "QPushButton:hover,QPushButton:focus{background:%3}"
                           "QPushButton:pressed{background:%4}")
                .arg(ink.name(), a.destructive ? QStringLiteral("600") : QStringLiteral("500"),
                     AppTheme::css(pal.tintFill), AppTheme::css(pal.surfaceMuted),
                     // Rows read from the side the language starts on.
                     layoutDirection() == Qt::RightToLeft ? QStringLiteral("right") : QStringLiteral("left")));
        // Copied into the handler: `a` refers into the caller's options, which may be gone by the
        // time the row is clicked.
        const QVariant value = a.value;
        connect(row, &QPushButton::clicked, this, [this, value] { closeRoute(this, value); });
        col->addWidget(row);
        buttons_ << row;
    }
    col->addSpacing(8);
    auto* cancel = new QPushButton(options.cancel, panel);
    cancel->setObjectName(QStringLiteral("actionSheetCancel"));
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setMinimumHeight(48);
    cancel->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %3;border-radius:14px;"
                                         "font-size:16px;font-weight:600}"
                                         "QPushButton:hover,QPushButton:focus{background:%4}")
                              .arg(AppTheme::css(pal.surfaceMuted), pal.textPrimary.name(), AppTheme::css(pal.border),
                                   AppTheme::css(pal.tintFill)));
    connect(cancel, &QPushButton::clicked, this, [this] { closeRoute(this); });
    col->addWidget(cancel);
    buttons_ << cancel;
    // Focus given to the sheet lands on the first row. The list is never empty here, since cancel
    // was just appended: with no actions, cancel itself takes the focus.
    setFocusProxy(buttons_.first());
}

// The options are taken by value, so the coroutine holds its own copy; `context` is not touched
// after the wait begins.
QCoro::Task<QVariant> ActionSheet::show(QWidget* context, Options options)
{
    Navigator* navigator = Navigator::of(context);
    // The same invalid value as a cancel: a caller cannot tell the two apart.
    if (!navigator)
        co_return QVariant();
    auto* sheet = new ActionSheet(options);
    co_return co_await navigator->showBottomSheet(sheet);
}
