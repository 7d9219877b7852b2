/*
 * Draws the result box of the company search from a State snapshot and reports which company was
 * clicked. mostrar is the single way in: it decides whether the change deserves a fade, empties
 * the layout, then builds either one centred message or a list of clickable rows. Between calls
 * the box keeps just look_, a text fingerprint that tells new content from a mere redraw, and the
 * pointers to the current rows. It fetches nothing itself: a click leaves as empresaElegida, and
 * whatever follows comes back as another call to mostrar.
 */
#include "screens/onboarding/worker_company_search/worker_company_search_results.h"

#include "appearance/app_skin_palette.h"
#include "texts/app_texts.h"
#include "widgets/app_icons.h"
#include "widgets/cross_fade.h"
#include "widgets/eliding_label.h"
#include "widgets/hover_highlight.h"
#include "widgets/plain_text_label.h"
#include "widgets/progress_spinner.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

WorkerCompanySearchResults::WorkerCompanySearchResults(QWidget* parent) : QWidget(parent)
{
    // The screen's style sheet selects the box by this name, so renaming it here alone would lose
    // the fill and border.
    setObjectName(QStringLiteral("results"));
    // The screen's style sheet gives the box its fill and border.
    setAttribute(Qt::WA_StyledBackground);
    setMinimumHeight(156);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(12, 12, 12, 12);
    // With this constraint the layout sets the box's minimum size from its contents, so more rows
    // make the box taller instead of being squeezed together.
    layout_->setSizeConstraint(QLayout::SetMinimumSize);
}

void WorkerCompanySearchResults::mostrar(const State& s, const AppSkinPalette& p, const QColor& accent,
                                         const QString& lang)
{
    const QString& q = s.query;
    // The box fades from one content to the next; a redraw of the same
    // content (a change of skin, a language) does not.
    const QString look = QStringList{q,
                                     QString::number(int(s.busy)),
                                     QString::number(int(s.loading)),
                                     QString::number(int(s.showing)),
                                     QString::number(s.suggestions.size()),
                                     s.error.value_or(QString()),
                                     s.openingId.value_or(QString())}
                             .join(QChar(0x1F));
    // A null look_ means nothing has been shown yet, so the first content appears without a fade.
    // Fields 0 to 5 run from the query to the error, and field 6 is openingId. When openingId
    // alone differs the fade takes 160 ms, otherwise 220: a suggestion count going from 0 to 3
    // changes field 4 and gives 220.
    if (look != look_ && !look_.isNull())
        CrossFade::play(this, look_.section(QChar(0x1F), 0, 5) == look.section(QChar(0x1F), 0, 5) ? 160 : 220);
    look_ = look;
    // Cleared before the widgets go, so rows() does not hand out rows that are waiting to be
    // deleted.
    rows_.clear();
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion is deferred because this call can come from inside a row's own clicked
            // signal, and that button must outlive its handler. Hiding it at once keeps the old
            // row from showing over the new content until then.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    QColor muted = p.textPrimary;
    muted.setAlphaF(0.62f);
    // A message: its glyph (or a ring while searching) in a tinted circle,
    // a bold title and a muted line.
    auto message = [&](std::optional<AppIcon> icon, const QColor& color, const QString& title, const QString& body) {
        auto* circle = new QWidget(this);
        circle->setObjectName(QStringLiteral("messageCircle"));
        circle->setFixedSize(54, 54);
        QColor tint = color;
        tint.setAlphaF(0.12f);
        // The selector names the circle, so the tint and the radius do not spread to the glyph or
        // ring inside it. The radius is half of the 54 px side, which makes the square a circle.
        circle->setStyleSheet(QStringLiteral("QWidget#messageCircle{background:%1;border:none;border-radius:27px;}")
                                  .arg(tint.name(QColor::HexArgb)));
        auto* cl = new QHBoxLayout(circle);
        cl->setContentsMargins(0, 0, 0, 0);
        if (icon) {
            auto* glyph = new AppIconView(*icon, 24, color, circle);
            glyph->setObjectName(QStringLiteral("messageIcon"));
            cl->addWidget(glyph, 0, Qt::AlignCenter);
        } else {
            auto* ring = new ProgressSpinner(circle, color, 24, 2.5);
            ring->setObjectName(QStringLiteral("messageSpinner"));
            cl->addWidget(ring, 0, Qt::AlignCenter);
        }
        auto* iconView = circle;
        auto* t = plainTextLabel(this, 11, true);
        t->setAlignment(Qt::AlignCenter);
        t->setText(title);
        auto* b = plainTextLabel(this, 9, false);
        b->setAlignment(Qt::AlignCenter);
        b->setText(body);
        // Equal stretches above and below keep the message in the middle of the box, however tall
        // it is.
        layout_->addStretch(1);
        layout_->addWidget(iconView, 0, Qt::AlignHCenter);
        layout_->addWidget(t);
        layout_->addWidget(b);
        layout_->addStretch(1);
    };
    // The order of the cases matters. An error wins over everything, even with suggestions
    // present; then a query under two characters gets the hint, so "a" is not reported as
    // unmatched. The last branch is reached when nothing is loading and there is nothing to show.
    if (s.error) {
        message(AppIcon::warning, QColor::fromRgba(0xFFEF4444), *s.error, AppTexts::workerCompanySearchErrorHint(lang));
    } else if (q.isEmpty() || q.size() < 2) {
        message(AppIcon::textCursor, accent, AppTexts::empiezaEscribiendoParaVerEmpresas(lang),
                AppTexts::workerCompanySearchInitialHelper(lang));
    } else if (s.loading && s.suggestions.isEmpty()) {
        message(std::nullopt, accent, AppTexts::buscarEmpresa(lang), AppTexts::introduceNombreOCodigoDeTuEmpresa(lang));
    } else if (s.showing && !s.suggestions.isEmpty()) {
        QColor chevron = muted;
        // setAlphaF replaces the alpha rather than scaling it, so the chevron ends at 0.5 and not
        // at half of 0.62.
        chevron.setAlphaF(0.5f);
        QColor badgeFill = accent;
        badgeFill.setAlphaF(0.12f);
        for (const EmpresaModel& e : s.suggestions) {
            // A divider goes before every row but the first: three companies give two dividers,
            // with none at the edges of the box.
            if (!rows_.isEmpty()) {
                auto* divider = new QFrame(this);
                divider->setObjectName(QStringLiteral("rowDivider"));
                divider->setFixedHeight(1);
                divider->setStyleSheet(
                    QStringLiteral("background: %1; border: none;").arg(p.divider.name(QColor::HexArgb)));
                layout_->addWidget(divider);
            }
            // An unset openingId compares unequal to any id, so no row is marked while nothing
            // opens.
            const bool opening = s.openingId == e.id;
            auto* row = new QPushButton(this);
            row->setObjectName(QStringLiteral("row"));
            row->setCursor(Qt::PointingHandCursor);
            // The button has no text of its own, since the name sits in a child label, so
            // assistive tools need it given here.
            row->setAccessibleName(e.nombre);
            row->setMinimumHeight(64);
            row->setProperty("opening", opening);
            // The accent at 8 % fades in under the pointer, and stays while
            // this row's company opens.
            QColor rowTint = accent;
            rowTint.setAlphaF(0.08f);
            auto* highlight = new HoverHighlight(row, rowTint, 12);
            highlight->setHeld(opening);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(10, 8, 10, 8);
            h->setSpacing(12);
            auto* badge = new AppIconView(AppIcon::building, 20, accent, row);
            badge->setFixedSize(42, 42);
            badge->setBackdrop(badgeFill);
            // The badge, like the other children of the row, lets the mouse through, so a press
            // anywhere on the row reaches the button.
            badge->setAttribute(Qt::WA_TransparentForMouseEvents);
            h->addWidget(badge);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(4);
            auto* name = new ElidingLabel(2, row);
            name->setObjectName(QStringLiteral("rowName"));
            QFont nf = name->font();
            nf.setPointSize(11);
            nf.setBold(true);
            name->setFont(nf);
            name->setFullText(e.nombre);
            name->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(name);
            auto* pill = plainTextLabel(row, 8, false, false);
            pill->setObjectName(QStringLiteral("codePill"));
            pill->setText(AppTexts::codigo(lang) + QLatin1Char(' ') + e.codigo);
            pill->setAttribute(Qt::WA_TransparentForMouseEvents);
            pill->setStyleSheet(
                QStringLiteral("QLabel#codePill { background: %1; border: 1px solid %2; border-radius: 8px; "
                               "padding: 1px 8px; color: %3; }")
                    .arg(p.accentContainer.name(QColor::HexArgb), p.border.name(QColor::HexArgb),
                         muted.name(QColor::HexArgb)));
            texts->addWidget(pill, 0, Qt::AlignLeading);
            h->addLayout(texts, 1);
            // The chevron; a ring while this company's login opens.
            QWidget* trailing = nullptr;
            if (opening)
                trailing = new ProgressSpinner(row, accent, 18, 2);
            else
                trailing = new AppIconView(AppIcon::chevronRight, 18, chevron, row);
            trailing->setObjectName(QStringLiteral("rowTrailing"));
            // The ring and the chevron share one size, so the texts do not shift when one replaces
            // the other.
            trailing->setFixedSize(18, 18);
            trailing->setAttribute(Qt::WA_TransparentForMouseEvents);
            h->addWidget(trailing);
            // The company is captured by copy because the State and its list may be gone by the
            // time the row is clicked.
            connect(row, &QPushButton::clicked, this, [this, e] { emit empresaElegida(e); });
            layout_->addWidget(row);
            rows_.append(row);
        }
    } else {
        message(AppIcon::searchCircle, muted, AppTexts::noEncontramosNingunaEmpresaConEseNombre(lang),
                AppTexts::revisaOrtografiaOConsultaAdministrador(lang));
    }
}
