#include "screens/maps/mapa_selector/zona_busqueda.h"

#include "screens/maps/mapa_selector/selector_style.h"
#include "texts/app_texts.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"
#include "widgets/progress_spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

ZonaBusqueda::ZonaBusqueda(QWidget* parent) : QWidget(parent)
{
    auto* bs = new QVBoxLayout(this);
    bs->setContentsMargins(0, 0, 0, 0);
    titulo_ = zonasel::etiqueta(17, 700);
    bs->addWidget(titulo_);
    auto* searchRow = new QHBoxLayout;
    campo_ = new AppTextField;
    searchRow->addWidget(campo_, 1);
    boton_ = new AppIconButton(AppIcon::search, QString());
    boton_->setColor(zonasel::kBrand);
    searchRow->addWidget(boton_, 0, Qt::AlignVCenter);
    spinner_ = new ProgressSpinner(nullptr, zonasel::kBrand, 22, 2);
    spinner_->hide();
    searchRow->addWidget(spinner_, 0, Qt::AlignVCenter);
    bs->addLayout(searchRow);
    ayuda_ = zonasel::etiqueta(12, 400);
    QFont italic = ayuda_->font();
    italic.setItalic(true);
    ayuda_->setFont(italic);
    bs->addWidget(ayuda_);
    connect(boton_, &QAbstractButton::clicked, this, [this] { emit buscar(campo_->text()); });
    connect(campo_, &AppTextField::submitted, this, [this] { emit buscar(campo_->text()); });
}

void ZonaBusqueda::setBuscando(bool buscando)
{
    if (buscando) {
        boton_->hide();
        spinner_->show();
    } else {
        spinner_->hide();
        boton_->show();
    }
}

void ZonaBusqueda::retranslate(const QString& lang)
{
    titulo_->setText(AppTexts::buscarCualquierCiudad(lang));
    campo_->setLabel(AppTexts::escribeNombreCiudad(lang));
    campo_->setPlaceholder(AppTexts::ejemploCiudad(lang));
    boton_->setToolTip(AppTexts::buscar(lang));
    boton_->setAccessibleName(AppTexts::buscar(lang));
    ayuda_->setText(AppTexts::ayudaBusqueda(lang));
}

void ZonaBusqueda::setColors(const QColor& texto, const QColor& apagado)
{
    for (auto [label, color] : {std::pair{titulo_, texto}, std::pair{ayuda_, apagado}}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, color);
        label->setPalette(p);
    }
}
