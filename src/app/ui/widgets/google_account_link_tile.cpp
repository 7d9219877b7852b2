/*
 * Shows a card whose whole look derives from two flags, linked_ and linking_, and the current
 * appearance. rebuild() applies them to the child widgets and paintEvent() draws the card behind.
 * A click runs linkGoogle(), a coroutine that sets linking_, awaits the sign-in service, reloads
 * the account, reads linked_ again and hands the outcome to _showResult(). The card may be
 * destroyed at either await, so the coroutine keeps its services in local shared pointers and
 * checks a QPointer before touching members again.
 */
#include "widgets/google_account_link_tile.h"

#include "async/report_failures.h"
#include "logging/log_channels.h"
#include "platform/accounts/account_service.h"
#include "platform/registry/service_locator.h"
#include "services/auth_service.h"
#include "providers/appearance_scope.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/haptic_service.h"
#include "widgets/progress_spinner.h"
#include "widgets/toast_service.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

GoogleAccountLinkTile::GoogleAccountLinkTile(QMargins padding, QWidget* parent)
    : QWidget(parent),
      authService_(std::make_shared<AuthService>()),
      accounts_(platform::ServiceLocator::shared<platform::AccountService>())
{
    setObjectName(QStringLiteral("GoogleAccountLinkTile"));
    auto* outer = new QVBoxLayout(this);
    // Card padding 16 inside the caller's outer margin.
    outer->setContentsMargins(padding + QMargins(16, 16, 16, 16));
    outer->setSpacing(12);

    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(6);
    headerIcon_ = new QLabel(this);
    header_ = new QLabel(this);
    header_->setTextFormat(Qt::PlainText);
    header_->setObjectName(QStringLiteral("googleTileHeader"));
    QFont headerFont = header_->font();
    headerFont.setPixelSize(11);
    headerFont.setWeight(QFont::ExtraBold);
    headerFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    header_->setFont(headerFont);
    headerRow->addWidget(headerIcon_);
    headerRow->addWidget(header_, 1);
    outer->addLayout(headerRow);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    logo_ = new QLabel(this);
    logo_->setObjectName(QStringLiteral("googleLogoBox"));
    logo_->setFixedSize(42, 42);
    logo_->setAlignment(Qt::AlignCenter);
    row->addWidget(logo_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setObjectName(QStringLiteral("googleTileTitle"));
    QFont titleFont = title_->font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::Bold);
    title_->setFont(titleFont);
    description_ = new QLabel(this);
    description_->setTextFormat(Qt::PlainText);
    description_->setObjectName(QStringLiteral("googleTileDescription"));
    description_->setWordWrap(true);
    QFont descriptionFont = description_->font();
    descriptionFont.setPixelSize(12);
    description_->setFont(descriptionFont);
    texts->addWidget(title_);
    texts->addWidget(description_);
    row->addLayout(texts, 1);
    outer->addLayout(row);

    button_ = new QPushButton(this);
    button_->setObjectName(QStringLiteral("linkGoogleButton"));
    button_->setFixedHeight(46);
    button_->setCursor(Qt::PointingHandCursor);
    // A layout inside the button centres the spinner over it; rebuild() empties the button's text
    // while the spinner shows, so the two do not overlap.
    auto* buttonLayout = new QHBoxLayout(button_);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    spinner_ = new ProgressSpinner(button_, Qt::white, 20, 2);
    buttonLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    spinner_->hide();
    outer->addWidget(button_);

    QPointer<GoogleAccountLinkTile> self(this);
    connect(button_, &QPushButton::clicked, this, [self] {
        if (self)
            async::reportingFailures(self->linkGoogle());
    });
    connect(&AppearanceScope::current(), &AppearanceScope::appearanceChanged, this, &GoogleAccountLinkTile::rebuild);

    // Read before the first rebuild(), which picks the texts and the button's visibility from
    // linked_.
    refreshLinkedState();
    rebuild();
}

GoogleAccountLinkTile::~GoogleAccountLinkTile() = default;

// Takes the linked state from the account layer's current user; with no account service or nobody
// signed in, it is false.
void GoogleAccountLinkTile::refreshLinkedState()
{
    const auto user = accounts_ ? accounts_->currentUser() : std::nullopt;
    linked_ = user && user->hasProvider(platform::GoogleAuthProvider::PROVIDER_ID);
}

// Only sets properties and creates nothing, so it can run any number of times. It must follow
// every change of linked_ or linking_, since nothing else brings the widgets in line with the
// flags.
void GoogleAccountLinkTile::rebuild()
{
    const auto& scope = AppearanceScope::current();
    const QString lang = scope.languageCode();
    const bool dark = scope.isDark();
    const auto palette = scope.palette();

    headerIcon_->setPixmap(AppIcons::pixmap(AppIcon::key, 16, palette.accentStrong));
    header_->setText(AppTexts::cuenta(lang).toUpper());
    header_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(palette.accentStrong)));

    logo_->setStyleSheet(QStringLiteral("background: %1; border: 1px solid %2; border-radius: 12px;")
                             .arg(dark ? QStringLiteral("#2C2C2E") : QStringLiteral("#FFFFFF"),
                                  AppTheme::css(palette.border)));
    const QIcon mark(QStringLiteral(":/images/google_mark.svg"));
    const QPixmap markPixmap = mark.pixmap(24, 24);
    // A null pixmap means the mark could not be rendered; the globe then fills the box instead of
    // leaving it empty.
    logo_->setPixmap(markPixmap.isNull() ? AppIcons::pixmap(AppIcon::globe, 20, palette.accentStrong) : markPixmap);

    title_->setText(linked_ ? AppTexts::googleVinculado(lang) : AppTexts::vincularGoogle(lang));
    title_->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                              .arg(dark ? QStringLiteral("#FFFFFF") : QStringLiteral("#111827")));
    description_->setText(linked_ ? AppTexts::googleYaVinculadoDescripcion(lang)
                                  : AppTexts::vincularGoogleDescripcion(lang));
    description_->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                    .arg(dark ? QStringLiteral("#8E8E93") : QStringLiteral("#6B7280")));

    // The disabled look is the accent at 40% opacity. It appears only during an attempt, as
    // linking_ is the one thing that disables the button here.
    QColor disabled = palette.accentStrong;
    disabled.setAlphaF(0.4f);
    button_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px;"
                                          " font-size: 15px; font-weight: 700; padding: 0; }"
                                          "QPushButton:disabled { background: %2; color: white; }")
                               .arg(AppTheme::css(palette.accentStrong), AppTheme::css(disabled)));
    button_->setVisible(!linked_);
    button_->setEnabled(!linking_);
    button_->setText(linking_ ? QString() : AppTexts::vincularGoogle(lang));
    spinner_->setVisible(linking_);
    // The card's surface, border and shadow are painted rather than styled, so a new palette needs
    // a repaint too.
    update();
}

void GoogleAccountLinkTile::paintEvent(QPaintEvent*)
{
    const auto& scope = AppearanceScope::current();
    const auto palette = scope.palette();
    // Recovers the caller's outer margin by taking off the 16 px card padding the constructor
    // added: a padding of 20 gives layout margins of 36, and 36 - 16 = 20 here. Both values must
    // change together, or the card's edge drifts away from its contents.
    const QMargins m = layout()->contentsMargins() - QMargins(16, 16, 16, 16);
    // The half-pixel inset centres the 1 px border on whole pixels, which keeps antialiasing from
    // smearing it over two.
    const QRectF card = QRectF(rect().marginsRemoved(m)).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!scope.isDark()) {
        QColor shade = palette.shadow;
        const int steps = 4;
        // Approximates a blurred shadow with four stacked rounded rects, largest first, each with
        // a fifth of the shadow's alpha. With alpha 0.10 each adds 0.02, so the outer rim stays at
        // 0.02 while the area covered by all four nears 0.08. For i = 4 the rect reaches 4 px past
        // the sides, 6 px below and 1 px above the card, because of the 2 px downward shift and
        // the +1 at the top.
        for (int i = steps; i >= 1; --i) {
            QColor c = shade;
            c.setAlphaF(shade.alphaF() / (steps + 1));
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawRoundedRect(card.translated(0, 2).adjusted(-i, -i + 1, i, i), 16 + i, 16 + i);
        }
    }
    // Painted after the shadow so that the surface lies over its middle and the rim is what shows
    // around the card.
    p.setBrush(palette.surface);
    p.setPen(QPen(palette.border, 1));
    p.drawRoundedRect(card, 16, 16);
}

QCoro::Task<> GoogleAccountLinkTile::linkGoogle()
{
    // Guards direct callers as well as clicks; no second attempt starts while one runs or once the
    // account is linked.
    if (linking_ || linked_)
        co_return;
    // After each co_await this object may be gone, so self is tested before any member is used.
    QPointer<GoogleAccountLinkTile> self(this);
    linking_ = true;
    rebuild();
    HapticService::lightImpact();
    // Read once before suspending, so the result toast keeps the language in which the attempt
    // began.
    const QString lang = AppearanceScope::current().languageCode();

    // Held by this frame: the service must outlive its run even when the
    // card is closed meanwhile.
    const std::shared_ptr<AuthService> service = authService_;
    // The frame needs its own reference here as well, because the card can be destroyed while
    // reload() is suspended.
    const std::shared_ptr<platform::AccountService> accounts = accounts_;
    GoogleAccountLinkResult result = GoogleAccountLinkResult::error;
    try {
        result = co_await service->linkCurrentUserWithGoogle();
    } catch (const std::exception& e) {
        // The service reports failures as results; anything thrown still
        // ends as an error the user can retry.
        qCWarning(lcAuthServiceGoogle) << "Vinculación con Google fallida:" << e.what();
        result = GoogleAccountLinkResult::error;
    }
    // With the card gone there is no state to update and no widget to show a toast on, so the
    // outcome is dropped.
    if (!self)
        co_return;
    // Reloads the user so that the provider list read below can include the new link. This runs
    // whatever the result was, and a failure is only logged because it does not change the outcome
    // of the linking itself.
    if (accounts && accounts->currentUser()) {
        try {
            co_await accounts->reload();
        } catch (const std::exception& e) {
            qCWarning(lcAuthServiceGoogle) << "No se pudo recargar el usuario:" << e.what();
        }
        // reload() is a second suspension point, so the earlier check no longer holds.
        if (!self)
            co_return;
    }
    refreshLinkedState();
    // Cleared before rebuild(), which then enables the button again, restores its text and hides
    // the spinner. Every path that reaches this point with a living card passes here, so a failed
    // attempt can be repeated.
    linking_ = false;
    rebuild();
    _showResult(result, lang);
}

// Maps each outcome to a haptic and a toast. Only the two linked outcomes change state; the others
// leave linked_ as the account reported it, so an unlinked card keeps its button for another try.
void GoogleAccountLinkTile::_showResult(GoogleAccountLinkResult result, const QString& lang)
{
    switch (result) {
    case GoogleAccountLinkResult::linked:
    case GoogleAccountLinkResult::alreadyLinked:
        HapticService::mediumImpact();
        // Set directly because the account may still lack the provider, for instance when reload()
        // failed; the success toast would otherwise stand above a card that still offers to link.
        linked_ = true;
        rebuild();
        ToastService::show(this, AppTexts::googleVinculadoCorrectamente(lang),
                           AppTexts::googleVinculadoCorrectamenteDescripcion(lang), BrandColors::success);
        break;
    // Cancelling is the user's own choice, so it gets a toast but no haptic.
    case GoogleAccountLinkResult::canceled:
        ToastService::show(this, AppTexts::googleVinculacionCancelada(lang), QString(), BrandColors::warning);
        break;
    case GoogleAccountLinkResult::credentialAlreadyInUse:
        HapticService::heavyImpact();
        ToastService::show(this, AppTexts::errorGoogle(lang), AppTexts::googleCuentaYaUsada(lang), BrandColors::error);
        break;
    // Uses the warning colour, unlike the other failures, as signing in again is the way forward.
    case GoogleAccountLinkResult::requiresRecentLogin:
        HapticService::heavyImpact();
        ToastService::show(this, AppTexts::errorGoogle(lang), AppTexts::iniciaSesionDeNuevoParaVincularGoogle(lang),
                           BrandColors::warning);
        break;
    case GoogleAccountLinkResult::error:
        HapticService::heavyImpact();
        ToastService::show(this, AppTexts::errorGoogle(lang), QString(), BrandColors::error);
        break;
    }
}
