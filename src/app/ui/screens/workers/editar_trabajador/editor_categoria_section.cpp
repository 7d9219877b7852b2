/*
 * Keeps the chosen category as an id and a name and shows it in a drop-down or, on a read-only
 * form, as a line of text. The setters for the categories, the selection and the right to create
 * only store what they get; normalizar then reconciles the selection with the categories and
 * rebuilds the drop-down, so it has to run after them. From there a pick by the user writes id and
 * name back. retranslate and applyTheme redo texts and colours and leave the selection alone.
 */
#include "screens/workers/editar_trabajador/editor_categoria_section.h"

#include "screens/onboarding/welcome_screen.h"
#include "screens/workers/editar_trabajador/editor_form_parts.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

// Builds every variant of the row at once; normalizar and pintarLectura later decide which of them
// show. The column is the parent of this object and of the widgets, so all go when it goes.
EditorCategoriaSection::EditorCategoriaSection(QWidget* column, QVBoxLayout* col, bool soloLectura)
    : QObject(column), soloLectura_(soloLectura)
{
    title_ = editor_form::seccion(column);
    col->addWidget(title_);
    combo_ = new QComboBox(column);
    combo_->setObjectName(QStringLiteral("categoriaCombo"));
    combo_->setMinimumHeight(44);
    col->addWidget(combo_);
    // A worker's own form shows the category, which only the company sets.
    lectura_ = new QLabel(column);
    lectura_->setObjectName(QStringLiteral("categoriaLectura"));
    lectura_->setTextFormat(Qt::PlainText);
    lectura_->setWordWrap(true);
    lectura_->setMinimumHeight(44);
    lectura_->setVisible(false);
    col->addWidget(lectura_);
    aviso_ = new QLabel(column);
    aviso_->setTextFormat(Qt::PlainText);
    aviso_->setObjectName(QStringLiteral("categoriaAviso"));
    aviso_->setWordWrap(true);
    aviso_->setStyleSheet(QStringLiteral("color: #F59E0B;"));
    col->addWidget(aviso_);
    // While the company has no categories: say so, with the way to create
    // them where the categories can be opened.
    sinCategorias_ = new QFrame(column);
    sinCategorias_->setObjectName(QStringLiteral("sinCategoriasBox"));
    auto* sl = new QHBoxLayout(sinCategorias_);
    sl->setContentsMargins(14, 10, 10, 10);
    sinCategoriasText_ = new QLabel(sinCategorias_);
    sinCategoriasText_->setWordWrap(true);
    sl->addWidget(sinCategoriasText_, 1);
    crear_ = new QPushButton(sinCategorias_);
    crear_->setObjectName(QStringLiteral("crearCategoriasButton"));
    crear_->setCursor(Qt::PointingHandCursor);
    sl->addWidget(crear_);
    sinCategorias_->setVisible(false);
    col->addWidget(sinCategorias_);
    connect(crear_, &QPushButton::clicked, this, &EditorCategoriaSection::crear);
    // activated fires for the user's picks, not for setCurrentIndex or clear, so refilling the
    // drop-down in normalizar does not overwrite the selection. The first entry carries an empty
    // id: choosing it clears the name too, or the prompt's text would be kept as a category name.
    connect(combo_, &QComboBox::activated, this, [this](int i) {
        const QString id = combo_->itemData(i).toString();
        id_ = id.isEmpty() ? std::nullopt : std::optional(id);
        nombre_ = id.isEmpty() ? QString() : combo_->itemText(i);
        aviso_->setVisible(false);
    });
}

void EditorCategoriaSection::setSeleccion(const std::optional<QString>& id, const QString& nombre)
{
    id_ = id;
    nombre_ = nombre;
}

// Leaves the id alone, so the next normalizar still goes by the id if it matches a category; the
// name counts only when the id finds none.
void EditorCategoriaSection::setNombre(const QString& nombre)
{
    nombre_ = nombre;
}

void EditorCategoriaSection::vaciar()
{
    id_.reset();
    nombre_.clear();
    combo_->setCurrentIndex(0);
}

void EditorCategoriaSection::setCategorias(const QList<TrabajadorAdminService::Categoria>& categorias)
{
    categorias_ = categorias;
}

// Shows at the next normalizar, which sets the button's visibility.
void EditorCategoriaSection::setPuedeCrear(bool puede)
{
    puedeCrear_ = puede;
}

void EditorCategoriaSection::normalizar(const QString& lang, const AppSkinPalette& p)
{
    // The selection against the loaded categories: by id, else by exact name.
    bool noPertenece = false;
    int match = -1;
    for (int i = 0; i < categorias_.size(); ++i)
        if (id_ && categorias_[i].id == *id_)
            match = i;
    // The name is tried only when the id found nothing, and it must fit exactly one category: with
    // two called "Cocina" n ends at 2, match returns to -1 and the warning is due, as the name
    // cannot tell them apart. An unknown id with a blank name gives no match and no warning.
    if (match < 0 && !nombre_.trimmed().isEmpty()) {
        int n = 0;
        for (int i = 0; i < categorias_.size(); ++i)
            if (categorias_[i].nombre == nombre_.trimmed()) {
                match = i;
                ++n;
            }
        if (n != 1) {
            match = -1;
            noPertenece = true;
        }
    }
    combo_->clear();
    combo_->addItem(categorias_.isEmpty() ? AppTexts::sinCategorias(lang) : AppTexts::seleccionaCategoria(lang),
                    QString());
    for (const auto& c : categorias_) {
        // A round dot of the category's colour.
        QPixmap dot(24, 24);
        // 24 pixels at ratio 2 measure 12 units, so the 12 by 12 ellipse below fills the pixmap.
        dot.setDevicePixelRatio(2.0);
        dot.fill(Qt::transparent);
        {
            // The painter must end with this block, before the pixmap is copied into the icon.
            QPainter painter(&dot);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(WelcomeScreen::hexToColor(c.colorHex.toUpper()));
            painter.drawEllipse(QRectF(0, 0, 12, 12));
        }
        combo_->addItem(QIcon(dot), c.nombre, c.id);
    }
    // The prompt is entry 0, so category 0 is entry 1. A match by name gains its id here, and a
    // match by id takes the category's present name, which covers a renamed category.
    if (match >= 0) {
        combo_->setCurrentIndex(match + 1);
        id_ = categorias_[match].id;
        nombre_ = categorias_[match].nombre;
    } else {
        // Only the id is dropped: the name stays for the read-only line, and a later call can
        // still match by it.
        id_.reset();
    }
    aviso_->setText(AppTexts::categoriaGuardadaNoPertenece(lang));
    aviso_->setVisible(noPertenece && !soloLectura_);
    const bool vacias = categorias_.isEmpty() && !soloLectura_;
    combo_->setVisible(!vacias && !soloLectura_);
    sinCategorias_->setVisible(vacias);
    crear_->setVisible(puedeCrear_);
    pintarLectura(p, lang);
}

void EditorCategoriaSection::retranslate(const QString& lang, const AppSkinPalette& p)
{
    title_->setText(AppTexts::categoria(lang));
    aviso_->setText(AppTexts::categoriaGuardadaNoPertenece(lang));
    // The first entry is the choice of none; the rest are the company's names.
    if (combo_->count() > 0)
        combo_->setItemText(0, categorias_.isEmpty() ? AppTexts::sinCategorias(lang)
                                                     : AppTexts::seleccionaCategoria(lang));
    sinCategoriasText_->setText(AppTexts::sinCategorias(lang));
    crear_->setText(AppTexts::crearCategorias(lang));
    pintarLectura(p, lang);
}

void EditorCategoriaSection::applyTheme(const AppSkinPalette& p, const QString& lang)
{
    pintarLectura(p, lang);
    sinCategorias_->setStyleSheet(QStringLiteral(
        "QFrame#sinCategoriasBox { background: rgba(245,158,11,28); border: 1px solid rgba(245,158,11,120);"
        " border-radius: 12px; } QLabel { color: #B45309; background: transparent; border: none; }"
        " QPushButton { color: white; background: #F59E0B; border: none; border-radius: 10px;"
        " padding: 8px 12px; font-weight: 600; }"));
    // The label's own sheet wins over the box's QLabel rule, giving a lighter amber on dark
    // backgrounds; an empty sheet hands the colour back to the box.
    if (p.background.lightness() < 128)
        sinCategoriasText_->setStyleSheet(QStringLiteral("color: #FBBF24;"));
    else
        sinCategoriasText_->setStyleSheet(QString());
}

// Called from normalizar, retranslate and applyTheme, because the line depends on the selection,
// the language and the palette alike.
void EditorCategoriaSection::pintarLectura(const AppSkinPalette& p, const QString& lang)
{
    lectura_->setVisible(soloLectura_);
    if (!soloLectura_)
        return;
    const QString nombre = nombre_.trimmed();
    lectura_->setText(nombre.isEmpty() ? AppTexts::categoriaPendienteEmpresa(lang) : nombre);
    const QColor texto = nombre.isEmpty() ? AppTheme::readableText(QColor(0xF59E0B), p.inputFill) : p.textPrimary;
    lectura_->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: "
                                           "12px; padding: 0 12px; color: %3; }")
                                .arg(p.inputFill.name(QColor::HexArgb), p.inputBorder.name(QColor::HexArgb),
                                     texto.name()));
}
