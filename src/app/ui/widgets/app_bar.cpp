/*
 * Lays out a screen's top bar and keeps its look in step with the theme and the reading direction.
 * The constructor builds the row once: back button, stretching titles, then whatever actions are
 * added later. restyle() reapplies alignment, fonts and colours when the theme follower or a
 * direction change calls it. A press on back runs goBack(), which emits the signal and then calls
 * the handler or closes the route.
 */
#include "widgets/app_bar.h"

#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_icon_button.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

void AppBar::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        restyle();
    QWidget::changeEvent(event);
}

AppBar::AppBar(const QString& title, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AppBar"));
    setMinimumHeight(56);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(8, 4, 16, 4);
    row_->setSpacing(4);

    back_ = new AppIconButton(AppIcon::arrowBack, QString(), this);
    back_->setObjectName(QStringLiteral("appBarBack"));
    back_->hide();
    row_->addWidget(back_);

    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("appBarTitle"));
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignVCenter | Qt::AlignLeading);
    title_->setAccessibleName(title);
    // A long title (a company's name) wraps rather than holding the window
    // wider than a phone.
    title_->setWordWrap(true);
    subtitle_ = new QLabel(this);
    subtitle_->setObjectName(QStringLiteral("appBarSubtitle"));
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setWordWrap(true);
    subtitle_->hide();
    auto* titles = new QVBoxLayout;
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(0);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    row_->addSpacing(8);
    // The stretch gives the titles the spare width, which keeps later actions at the far end.
    row_->addLayout(titles, 1);

    connect(back_, &QAbstractButton::clicked, this, &AppBar::goBack);
    AppTheme::follow(this, [this] { restyle(); });
}

void AppBar::restyle()
{
    const AppThemeData theme = AppTheme::current();
    // The title starts at the back button's side whatever the script of
    // its text.
    title_->setAlignment(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft) | Qt::AlignAbsolute
                         | Qt::AlignVCenter);
    // A label set by the screen survives restyling; the default one is fetched again in the
    // current language.
    if (!customBackLabel_)
        back_->setLabel(AppTexts::volver(AppearanceScope::current().languageCode()));
    QFont f = title_->font();
    f.setPixelSize(AppThemeData::appBarTitleSize);
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    title_->setFont(f);
    QPalette pal = title_->palette();
    pal.setColor(QPalette::WindowText, theme.appBarTitle);
    title_->setPalette(pal);
    // Already resolved to a real side, with AlignAbsolute to stop the label mirroring it a second
    // time in a right-to-left layout.
    subtitle_->setAlignment(title_->alignment());
    QFont small = subtitle_->font();
    small.setPixelSize(13);
    subtitle_->setFont(small);
    QPalette subPal = subtitle_->palette();
    QColor muted = theme.appBarTitle;
    muted.setAlphaF(0.65f);
    subPal.setColor(QPalette::WindowText, muted);
    subtitle_->setPalette(subPal);
}

void AppBar::setSubtitle(const QString& subtitle)
{
    subtitle_->setText(subtitle);
    subtitle_->setAccessibleName(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

QString AppBar::subtitle() const
{
    return subtitle_->text();
}

void AppBar::setTitle(const QString& title)
{
    title_->setText(title);
    title_->setAccessibleName(title);
}

QString AppBar::title() const
{
    return title_->text();
}

void AppBar::setBackVisible(bool visible)
{
    back_->setVisible(visible);
}

bool AppBar::isBackVisible() const
{
    // isHidden() tells what was asked of the button itself; isVisible() would also be false while
    // the bar's window is not shown yet.
    return !back_->isHidden();
}

void AppBar::setBackLabel(const QString& label)
{
    // Stays set from here on, even for an empty label: restyle() no longer supplies the default
    // text.
    customBackLabel_ = true;
    back_->setLabel(label);
}

void AppBar::setBackHandler(std::function<void()> handler)
{
    backHandler_ = std::move(handler);
}

// The signal goes out first and does not replace the action: a slot connected to it runs in
// addition to the handler or the closing. An empty handler counts as none, so setting one brings
// the closing back.
void AppBar::goBack()
{
    emit backRequested();
    if (backHandler_)
        backHandler_();
    else
        closeRoute(this);
}

AppIconButton* AppBar::addAction(AppIcon icon, const QString& label)
{
    auto* button = new AppIconButton(icon, label, this);
    row_->addWidget(button);
    return button;
}

void AppBar::addActionWidget(QWidget* widget)
{
    // Makes the bar the owner, whatever parent the widget had before.
    widget->setParent(this);
    row_->addWidget(widget);
}
