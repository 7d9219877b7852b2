/*
 * Shows a titled list of choices in a bottom sheet and returns the one taken. pick() opens the
 * sheet through the navigator and awaits its result; inside, a click, an activated row or Return
 * in the search field all end in choose(), which closes the route with the value. Each row carries
 * its value in a custom item role, apart from the visible label, and filtering only hides rows, so
 * the list stays complete while the sheet is open.
 */
#include "widgets/choice_sheet.h"

#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"
#include "widgets/sheet_panel.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr int kValueRole = Qt::UserRole + 1;

// Applied to both the query and the rows, so case and underscores never decide a match:
// "Mexico_City" becomes "mexico city".
QString searchable(QString text)
{
    return text.replace(QLatin1Char('_'), QLatin1Char(' ')).toLower();
}

}  // namespace

ChoiceSheet::ChoiceSheet(const Options& options, QWidget* parent) : QWidget(parent), options_(options)
{
    setObjectName(QStringLiteral("ChoiceSheet"));
    const AppSkinPalette pal = AppearanceScope::current().palette();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new SheetPanel(pal.surface, 24, true, pal.border, this);
    outer->addWidget(panel);
    QVBoxLayout* col = panel->contentLayout();
    col->setSpacing(10);

    QColor muted = pal.textPrimary;
    muted.setAlphaF(0.68f);
    auto* title = new QLabel(options_.title, panel);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setStyleSheet(
        QStringLiteral("QLabel{font-size:18px;font-weight:700;color:%1;}").arg(AppTheme::css(pal.textPrimary)));
    col->addWidget(title);
    if (!options_.subtitle.isEmpty()) {
        auto* subtitle = new QLabel(options_.subtitle, panel);
        subtitle->setTextFormat(Qt::PlainText);
        subtitle->setWordWrap(true);
        subtitle->setStyleSheet(QStringLiteral("QLabel{font-size:13px;color:%1;}").arg(AppTheme::css(muted)));
        col->addWidget(subtitle);
    }
    if (options_.searchable) {
        // Made only for searchable sheets, so later uses test search_ for null first.
        search_ = new AppTextField(QString(), panel);
        search_->setObjectName(QStringLiteral("choiceSearch"));
        search_->setPlaceholder(options_.searchPlaceholder);
        connect(search_, &AppTextField::textChanged, this, [this](const QString& q) { filter(q); });
        // Return takes the first row left; Down moves into the list.
        connect(search_, &AppTextField::submitted, this, [this] {
            // Asks for the rows at the moment of submitting, so the current filter counts; with
            // none left, Return does nothing.
            const QStringList shown = shownValues();
            if (!shown.isEmpty())
                choose(shown.first());
        });
        // The line edit would otherwise get the Down key itself; eventFilter() takes it first.
        search_->lineEdit()->installEventFilter(this);
        col->addWidget(search_);
    }

    list_ = new QListWidget(panel);
    list_->setObjectName(QStringLiteral("choiceList"));
    list_->setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row and use that size for all of them, which keeps long lists
    // quick.
    list_->setUniformItemSizes(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setTextElideMode(Qt::ElideNone);
    list_->setWordWrap(true);
    // Beyond 8 choices the list asks for a fixed minimum height; shorter ones set no minimum.
    list_->setMinimumHeight(options_.choices.size() > 8 ? 380 : 0);
    list_->setStyleSheet(
        QStringLiteral("QListWidget{background:transparent;color:%1;font-size:15px;outline:none;}"
                       "QListWidget::item{padding:10px 8px;border-bottom:1px solid %2;}"
                       "QListWidget::item:selected,QListWidget::item:hover{background:%3;color:%1;}")
            .arg(AppTheme::css(pal.textPrimary), AppTheme::css(pal.divider), AppTheme::css(pal.tintFill)));
    const QIcon check = AppIcons::icon(AppIcon::check, 18, AppTheme::readableText(pal.accentStrong, pal.surface));
    QListWidgetItem* current = nullptr;
    for (const Choice& c : options_.choices) {
        auto* item = new QListWidgetItem(c.label.isEmpty() ? c.value : c.label, list_);
        item->setData(kValueRole, c.value);
        const bool marked = c.value == options_.current;
        // The bold font is more than looks: isMarked() reads it back to tell which row is the
        // current choice.
        if (marked) {
            item->setIcon(check);
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
            current = item;
        } else {
            // Labels line up whether a row has the check or not.
            QPixmap blank(18, 18);
            blank.fill(Qt::transparent);
            item->setIcon(QIcon(blank));
        }
        item->setData(Qt::AccessibleTextRole, item->text());
    }
    col->addWidget(list_, 1);
    // Done after the loop so that scrolling works on the full list. Nothing is selected when
    // options_.current matches no value.
    if (current) {
        list_->setCurrentItem(current);
        list_->scrollToItem(current, QAbstractItemView::PositionAtCenter);
    }
    connect(list_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { choose(item->data(kValueRole).toString()); });
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { choose(item->data(kValueRole).toString()); });
    // Focus given to the sheet lands where typing is useful: the search field if there is one,
    // else the list.
    if (search_)
        setFocusProxy(search_->lineEdit());
    else
        setFocusProxy(list_);
}

// Values in list order, without the rows that filter() has hidden.
QStringList ChoiceSheet::shownValues() const
{
    QStringList out;
    for (int i = 0; i < list_->count(); ++i)
        if (!list_->item(i)->isHidden())
            out.append(list_->item(i)->data(kValueRole).toString());
    return out;
}

bool ChoiceSheet::isMarked(const QString& value) const
{
    // The first row with this value decides; an unknown value counts as not marked.
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->data(kValueRole).toString() == value)
            return list_->item(i)->font().bold();
    return false;
}

void ChoiceSheet::filter(const QString& query)
{
    // An empty or blank query gives no words, so the loop below keeps every row.
    const QStringList words = searchable(query).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QListWidgetItem* first = nullptr;
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        // Label and value are searched together, and each word may match anywhere in either: "city
        // mex" finds a row whose value is "America/Mexico_City".
        const QString text = searchable(item->text() + QLatin1Char(' ') + item->data(kValueRole).toString());
        bool keep = true;
        for (const QString& w : words)
            keep = keep && text.contains(w);
        item->setHidden(!keep);
        if (keep && !first)
            first = item;
    }
    // The current row moves only if it is missing or was just hidden, so narrowing the search
    // keeps a selection that still matches. With no match at all it is left as it was.
    if (first && (!list_->currentItem() || list_->currentItem()->isHidden()))
        list_->setCurrentItem(first);
}

bool ChoiceSheet::eventFilter(QObject* watched, QEvent* event)
{
    // The type test must come before the cast, since only a key event may be read as QKeyEvent.
    if (search_ && watched == search_->lineEdit() && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down) {
        list_->setFocus(Qt::TabFocusReason);
        // Consumed, so the line edit does not act on the same key.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ChoiceSheet::choose(const QString& value)
{
    closeRoute(this, value);
}

QCoro::Task<std::optional<QString>> ChoiceSheet::pick(QWidget* context, Options options)
{
    // Without a navigator for the context there is nowhere to show the sheet, and the caller gets
    // the same empty answer as for no choice.
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    const QVariant result = co_await navigator->showBottomSheet(new ChoiceSheet(options));
    // The type is tested, not the text: a choice whose value is an empty string still counts as
    // chosen, while a result of another type, or none, means nothing was picked.
    if (result.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return result.toString();
}
