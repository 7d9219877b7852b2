#include "screens/records/registros_panel.h"

#include "screens/records/registro_card.h"
#include "screens/records/registro_colores.h"

#include "appearance/app_skin_palette.h"
#include "models/trabajador_model.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_icons.h"
#include "widgets/brand_button.h"
#include "widgets/cross_fade.h"
#include "widgets/haptic_service.h"
#include "widgets/layout/flow_layout.h"
#include "widgets/layout/scroll_row.h"
#include "widgets/legend_item.h"
#include "widgets/month_calendar.h"
#include "widgets/plain_text_label.h"
#include "widgets/toggle_card.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr int kPanelCalendarioFundidoMs = 300;
constexpr int kPanelChipFundidoMs = 200;

// A full-width bulk action: a glyph and a label on one line, cut short
// with an ellipsis where the panel is too narrow for it.
BrandButton* bulkButton(BrandButton::Style style, AppIcon icon, QWidget* parent)
{
    auto* b = new BrandButton(style, parent);
    b->setIconGlyph(icon);
    b->setGlyphSize(18);
    b->setCornerRadius(12);
    b->setFixedButtonHeight(44);
    QFont f = b->font();
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    b->setFont(f);
    return b;
}

QString mesYAnio(const QString& lang, const QDate& mes)
{
    return AppTexts::monthName(lang, mes.month()) + QLatin1Char(' ') + QString::number(mes.year());
}

}  // namespace

const QStringList& RegistrosPanel::estados()
{
    static const QStringList lista{QStringLiteral("todos"), QStringLiteral("pendiente"), QStringLiteral("aprobado"),
                                   QStringLiteral("rechazado"), QStringLiteral("editado")};
    return lista;
}

RegistrosPanel::RegistrosPanel(const QDate& mes, const QDate& dia, QWidget* parent) : AppCard(parent)
{
    QVBoxLayout* p = contentLayout();
    toggleCalendar_ = new ToggleCard(AppIcon::calendar, this);
    toggleCalendar_->setObjectName(QStringLiteral("mostrarCalendario"));
    p->addWidget(toggleCalendar_);
    // Previous and next month around the month's title; browsing months
    // keeps the selected day.
    mesNav_ = new QWidget(this);
    auto* navRow = new QHBoxLayout(mesNav_);
    navRow->setContentsMargins(0, 0, 0, 0);
    mesAnterior_ = new QPushButton(mesNav_);
    mesAnterior_->setObjectName(QStringLiteral("mesAnterior"));
    mesSiguiente_ = new QPushButton(mesNav_);
    mesSiguiente_->setObjectName(QStringLiteral("mesSiguiente"));
    mesTitulo_ = new QLabel(mesNav_);
    mesTitulo_->setTextFormat(Qt::PlainText);
    mesTitulo_->setAlignment(Qt::AlignCenter);
    // On a phone-wide window the month and the year take two lines rather
    // than pushing the page wider than the window.
    mesTitulo_->setWordWrap(true);
    navRow->addWidget(mesAnterior_);
    navRow->addWidget(mesTitulo_, 1);
    navRow->addWidget(mesSiguiente_);
    for (QPushButton* b : {mesAnterior_, mesSiguiente_})
        b->setCursor(Qt::PointingHandCursor);
    p->addWidget(mesNav_);
    connect(mesAnterior_, &QPushButton::clicked, this, [this] { emit mesPedido(-1); });
    connect(mesSiguiente_, &QPushButton::clicked, this, [this] { emit mesPedido(1); });
    calendar_ = new MonthCalendar(this);
    calendar_->setMarkerStyle(MonthCalendar::MarkerStyle::filledDays);
    calendar_->setFitRows(true);
    calendar_->setMonth(mes.year(), mes.month());
    calendar_->setSelectedDate(dia);
    p->addWidget(calendar_);
    legend_ = new QWidget(this);
    // Wraps on a narrow panel rather than widen the page.
    auto* legendRow = new FlowLayout(legend_, 12);
    legendRow->setLineGap(8);
    legendRow->setCentred(true);
    for (const char* clave : {"aprobado", "pendiente", "rechazado", "mezcla"}) {
        auto* item = new LegendItem(QColor(), false, legend_);
        item->setObjectName(QString::fromLatin1(clave));
        item->setDot(true);
        item->setLabelPixelSize(11);
        legendRow->addWidget(item);
    }
    p->addWidget(legend_);
    // Closed at first: the day's records come first.
    for (QWidget* w : {mesNav_, static_cast<QWidget*>(calendar_), legend_})
        w->setVisible(false);
    connect(calendar_, &MonthCalendar::dateClicked, this, &RegistrosPanel::diaElegido);
    connect(calendar_, &MonthCalendar::monthChanged, this, [this](int y, int m) { emit mesElegido(QDate(y, m, 1)); });

    // The state filter: five chips in one row inside a rounded bar; the row
    // scrolls sideways where the panel is narrower than the chips.
    estadosBar_ = new AppCard(this);
    estadosBar_->setObjectName(QStringLiteral("filtroEstados"));
    estadosBar_->setRadius(16);
    estadosBar_->setPadding(6);
    auto* chips = new ScrollRow(estadosBar_);
    chips->setObjectName(QStringLiteral("filtroEstadosFila"));
    chips->row()->setSpacing(6);
    estadosBar_->contentLayout()->addWidget(chips);
    estados_ = new QButtonGroup(this);
    const QStringList& claves = estados();
    for (int i = 0; i < claves.size(); ++i) {
        auto* chip = new QPushButton(chips->widget());
        chip->setCheckable(true);
        chip->setChecked(i == 0);
        chip->setObjectName(QStringLiteral("filtro_") + claves[i]);
        chip->setCursor(Qt::PointingHandCursor);
        // At least twice its corner radius high: a shorter chip (Arabic text
        // sets a lower line) loses its round ends in the style sheet.
        chip->setMinimumHeight(28);
        estados_->addButton(chip, i);
        chips->row()->addWidget(chip);
    }
    chips->row()->addStretch(1);
    p->addWidget(estadosBar_);
    connect(estados_, &QButtonGroup::idClicked, this, [this, chips](int i) {
        HapticService::lightImpact();
        CrossFade::play(chips, kPanelChipFundidoMs);
        emit estadoElegido(estados().value(i, estados().first()));
    });
    trabajadores_ = new AppDropdown(QString(), this);
    // The panel gives the field its width, so a company's hundreds of names
    // are not each measured when it first shows.
    trabajadores_->comboBox()->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    p->addWidget(trabajadores_);
    connect(trabajadores_, &AppDropdown::activated, this,
            [this](int) { emit trabajadorActivado(trabajadores_->currentValue().toString()); });
    aprobarDia_ = bulkButton(BrandButton::Style::gradient, AppIcon::sealCheck, this);
    aprobarDia_->setObjectName(QStringLiteral("aprobarDia"));
    aprobarDiaNota_ = new QLabel(this);
    aprobarDiaNota_->setTextFormat(Qt::PlainText);
    aprobarMes_ = bulkButton(BrandButton::Style::outlined, AppIcon::calendarPlus, this);
    aprobarMes_->setObjectName(QStringLiteral("aprobarMes"));
    aprobarMesNota_ = new QLabel(this);
    aprobarMesNota_->setTextFormat(Qt::PlainText);
    for (QWidget* w : {static_cast<QWidget*>(aprobarDia_), static_cast<QWidget*>(aprobarDiaNota_),
                       static_cast<QWidget*>(aprobarMes_), static_cast<QWidget*>(aprobarMesNota_)})
        p->addWidget(w);
    connect(aprobarDia_, &QAbstractButton::clicked, this, [this] { emit aprobarPendientesPedido(false); });
    connect(aprobarMes_, &QAbstractButton::clicked, this, [this] { emit aprobarPendientesPedido(true); });
}

void RegistrosPanel::mostrarCalendario(bool abrir, const QString& lang, const QColor& acento)
{
    HapticService::lightImpact();
    // The calendar fades in and out rather than jump.
    CrossFade::play(this, kPanelCalendarioFundidoMs);
    if (abrir)
        pintarFlechasMes(lang, acento);
    for (QWidget* w : {mesNav_, static_cast<QWidget*>(calendar_), legend_})
        w->setVisible(abrir);
    toggleCalendar_->setTitle(abrir ? AppTexts::ocultarCalendario(lang) : AppTexts::mostrarCalendario(lang));
}

void RegistrosPanel::ponerTextos(const QString& lang, const QDate& mes, const QDate& dia, const QColor& acento)
{
    toggleCalendar_->setTitle(toggleCalendar_->isOpen() ? AppTexts::ocultarCalendario(lang)
                                                        : AppTexts::mostrarCalendario(lang));
    toggleCalendar_->setSubtitle(AppTexts::tocaParaVerDiasConRegistros(lang));
    for (auto* item : legend_->findChildren<LegendItem*>()) {
        const QString clave = item->objectName();
        item->setLabel(clave == QLatin1String("aprobado")    ? AppTexts::registrosAprobadosEditados(lang)
                       : clave == QLatin1String("rechazado") ? AppTexts::soloRechazados(lang)
                       : clave == QLatin1String("mezcla")    ? AppTexts::mezcla(lang)
                                                             : AppTexts::pendientes(lang));
    }
    pintarFlechasMes(lang, acento);
    mesAnterior_->setText(AppTexts::anterior(lang));
    mesSiguiente_->setText(AppTexts::siguiente(lang));
    mesTitulo_->setText(mesYAnio(lang, mes));
    const QStringList& claves = estados();
    for (int i = 0; i < claves.size(); ++i)
        estados_->button(i)->setText(RegistroCard::etiquetaDe(lang, claves[i]));
    trabajadores_->setLabel(AppTexts::filtrarPorTrabajador(lang));
    aprobarDia_->setText(AppTexts::aprobarTodosLosPendientes(lang));
    aprobarMes_->setText(AppTexts::aprobarPendientesDelMes(lang));
    aprobarDiaNota_->setText(AppTexts::soloAprobaraPendientesDelDia(lang, dia.toString(QStringLiteral("dd/MM/yyyy"))));
    aprobarMesNota_->setText(AppTexts::soloAprobaraPendientesDe(lang, mesYAnio(lang, mes)));
}

void RegistrosPanel::ponerTrabajadores(const QString& lang, const QList<TrabajadorModel>& trabajadores,
                                       const QString& elegido)
{
    // The first entry stays while it reads the same and only the workers
    // under it are put in anew: the entry shown does not change, and the
    // field is not painted again for rows it does not show (the workers'
    // arrival after the first frame cost a frame of its own).
    QComboBox* lista = trabajadores_->comboBox();
    const QString todos = AppTexts::todosLosTrabajadores(lang);
    if (lista->count() > 0 && lista->itemText(0) == todos && lista->itemData(0).toString().isEmpty()) {
        if (lista->count() > 1)
            lista->model()->removeRows(1, lista->count() - 1);
    } else {
        trabajadores_->clear();
        trabajadores_->addItem(todos, QString());
    }
    // The workers go in as one insertion: a company's two hundred, added one
    // by one, cost the list a round of its own bookkeeping each.
    QList<std::pair<QString, QVariant>> filas;
    for (const TrabajadorModel& t : trabajadores)
        if (t.activo)
            filas.append({t.nombre, t.id});
    trabajadores_->addItems(filas);
    trabajadores_->setCurrentValue(elegido);
}

void RegistrosPanel::ponerAspecto(const QString& lang, const AppSkinPalette& pal, const QColor& acento)
{
    // The chosen chip is filled with the company's colour; the others are
    // clear, with the skin's border and a grey label.
    const QColor grisChip = AppTheme::current().dark ? QColor::fromRgba(0xFF8E8E93) : QColor::fromRgba(0xFF6B7280);
    const QString chipCss =
        QStringLiteral("QPushButton{border:1px solid %1;border-radius:14px;padding:5px 8px;color:%2;"
                       "background:transparent;font-size:12px;font-weight:%4}"
                       "QPushButton:checked{background:%3;border-color:%3;color:white;font-weight:%5}")
            .arg(AppTheme::css(pal.border), grisChip.name(), acento.name(),
                 QString::number(AppTheme::drawnWeight(QFont::Medium)),
                 QString::number(AppTheme::drawnWeight(QFont::Bold)));
    // Set once on the row the five chips share: one parse for all of them.
    estados_->button(0)->parentWidget()->setStyleSheet(chipCss);
    for (auto* item : legend_->findChildren<LegendItem*>()) {
        const QString clave = item->objectName();
        item->setLabelColor(pal.textPrimary);
        item->setColor(clave == QLatin1String("aprobado")    ? RegistroColores::aprobado
                       : clave == QLatin1String("rechazado") ? RegistroColores::rechazado
                       : clave == QLatin1String("mezcla")    ? acento
                                                             : RegistroColores::pendiente);
    }
    // Saturday and Sunday letters in red.
    const QColor gris = AppTheme::current().navUnselected;
    const QColor weekend(0xEF, 0x44, 0x44, 179);
    calendar_->setWeekdayColors({gris, gris, gris, gris, gris, weekend, weekend});
    pintarFlechasMes(lang, acento);
    styleLabelText(mesTitulo_, 16, pal.textPrimary, QFont::Bold);
    styleLabelText(aprobarDiaNota_, 12, AppTheme::current().inputLabel);
    styleLabelText(aprobarMesNota_, 12, AppTheme::current().inputLabel);
    toggleCalendar_->setAccent(acento);
    // The chips' bar: a shade off the panel, so the row reads as one control.
    estadosBar_->setFill(pal.segmentBackground);
    // The day's button in the approvals' green with white, as the cards'
    // approve button; the month's label is the green made readable on the
    // panel, its border the green at 0.45.
    aprobarDia_->setGradient({RegistroColores::aprobado, RegistroColores::aprobado});
    aprobarDia_->setForeground(Qt::white);
    QColor borde = RegistroColores::aprobado;
    borde.setAlphaF(0.45f);
    aprobarMes_->setOutline(borde, 1.2);
    aprobarMes_->setForeground(AppTheme::readableText(RegistroColores::aprobado, AppTheme::current().card));
}

void RegistrosPanel::pintarFlechasMes(const QString& lang, const QColor& acento)
{
    // Drawn when the calendar opens: closed, nobody sees them, and a style
    // sheet of their own would cost its parse and its polish at every
    // opening of the page.
    if (!toggleCalendar_->isOpen())
        return;
    QColor fondoPill = acento;
    fondoPill.setAlphaF(0.12f);
    const QString pill =
        QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:14px;"
                       "padding:6px 12px;font-weight:%3}")
            .arg(AppTheme::css(fondoPill), acento.name(), QString::number(AppTheme::drawnWeight(QFont::DemiBold)));
    // The same look again is not parsed again.
    if (pill != mesAnterior_->styleSheet()) {
        mesAnterior_->setStyleSheet(pill);
        mesSiguiente_->setStyleSheet(pill);
    }
    // Chevrons point along the reading direction of the language shown.
    const Qt::LayoutDirection dir =
        QLocale(lang).textDirection() == Qt::RightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
    mesAnterior_->setIcon(AppIcons::icon(AppIcon::chevronLeft, 16, acento, dir));
    mesSiguiente_->setIcon(AppIcons::icon(AppIcon::chevronRight, 16, acento, dir));
    // The next pill's chevron sits after its word.
    mesSiguiente_->setLayoutDirection(dir == Qt::RightToLeft ? Qt::LeftToRight : Qt::RightToLeft);
}

void RegistrosPanel::setTrabajador(const QString& workerId)
{
    trabajadores_->setCurrentValue(workerId);
}

void RegistrosPanel::setMes(const QDate& mes)
{
    calendar_->setMonth(mes.year(), mes.month());
}

void RegistrosPanel::setDiaSeleccionado(const QDate& dia)
{
    calendar_->setSelectedDate(dia);
}

void RegistrosPanel::setMarcadores(const QHash<QDate, QList<QColor>>& markers)
{
    calendar_->setMarkers(markers);
}

void RegistrosPanel::mostrarAcciones(bool bulk, bool conTrabajadores)
{
    for (QWidget* w : {static_cast<QWidget*>(aprobarDia_), static_cast<QWidget*>(aprobarDiaNota_),
                       static_cast<QWidget*>(aprobarMes_), static_cast<QWidget*>(aprobarMesNota_)})
        w->setVisible(bulk);
    trabajadores_->setVisible(conTrabajadores);
}
