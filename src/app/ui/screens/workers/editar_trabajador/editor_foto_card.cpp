/*
 * Shows the worker's photo, name and e-mail, and lets the user take, pick or delete the photo. The
 * state is a picked file, a stored address and a deletion mark; changing it draws nothing. elegir
 * changes it and emits cambiada, and the card looks different only after mostrar is called with
 * the current name and e-mail. mostrar remembers what it last loaded, so it can be called often.
 */
#include "screens/workers/editar_trabajador/editor_foto_card.h"

#include "navigation/app_screen.h"
#include "navigation/navigator.h"
#include "services/media_permission_service.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "utils/name_text.h"
#include "widgets/action_sheet.h"
#include "widgets/app_avatar.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icons.h"
#include "widgets/eliding_label.h"
#include "widgets/haptic_service.h"
#include "widgets/image_file_picker.h"
#include "widgets/media/camera_capture.h"
#include "widgets/state_chip.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

EditorFotoCard::EditorFotoCard(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("headerCard"));
    auto* hl = new QHBoxLayout(this);
    hl->setContentsMargins(16, 16, 16, 16);
    hl->setSpacing(16);
    photoButton_ = new QPushButton(this);
    photoButton_->setObjectName(QStringLiteral("photoButton"));
    photoButton_->setFlat(true);
    photoButton_->setFixedSize(96, 96);
    photoButton_->setCursor(Qt::PointingHandCursor);
    photoButton_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    avatar_ = new AppAvatar(96, photoButton_);
    avatar_->setObjectName(QStringLiteral("headerAvatar"));
    // The avatar and the badge lie on top of the button and would swallow its clicks without this
    // attribute.
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatar_->move(0, 0);
    cameraBadge_ = new QLabel(photoButton_);
    cameraBadge_->setObjectName(QStringLiteral("cameraBadge"));
    cameraBadge_->setFixedSize(30, 30);
    cameraBadge_->setAlignment(Qt::AlignCenter);
    cameraBadge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    hl->addWidget(photoButton_, 0, Qt::AlignTop);
    auto* hc = new QVBoxLayout;
    hc->setSpacing(6);
    modePill_ = new StateChip(QString(), StateChip::Tone::accent, this);
    modePill_->setObjectName(QStringLiteral("modePill"));
    hc->addWidget(modePill_, 0, Qt::AlignLeading);
    headerName_ = new ElidingLabel(2, this);
    headerName_->setObjectName(QStringLiteral("headerName"));
    QFont hf = headerName_->font();
    hf.setPixelSize(22);
    hf.setWeight(QFont::Bold);
    headerName_->setFont(hf);
    headerEmail_ = new ElidingLabel(1, this);
    headerEmail_->setObjectName(QStringLiteral("headerEmail"));
    headerCaption_ = new QLabel(this);
    headerCaption_->setObjectName(QStringLiteral("headerCaption"));
    headerCaption_->setTextFormat(Qt::PlainText);
    headerCaption_->setWordWrap(true);
    QFont cf = headerCaption_->font();
    cf.setPixelSize(12);
    headerCaption_->setFont(cf);
    hc->addWidget(headerName_);
    hc->addWidget(headerEmail_);
    hc->addWidget(headerCaption_);
    hc->addStretch(1);
    hl->addLayout(hc, 1);
    connect(photoButton_, &QPushButton::clicked, this, &EditorFotoCard::pulsada);
}

// Picking a file lifts an earlier deletion mark. The stored address is kept, so it shows again if
// the file disappears.
void EditorFotoCard::setSeleccionada(const QString& path)
{
    seleccionada_ = path;
    eliminar_ = false;
}

// Leaves the deletion mark as it is: an address that arrives after the user deleted the photo
// stays hidden in mostrar until a file is picked or vaciar runs.
void EditorFotoCard::setUrl(const std::optional<QString>& url)
{
    url_ = url;
}

void EditorFotoCard::vaciar()
{
    seleccionada_.reset();
    url_.reset();
    eliminar_ = false;
}

void EditorFotoCard::retranslate(const QString& lang, bool esCreacion)
{
    modePill_->setText(esCreacion ? AppTexts::nuevoTrabajador(lang) : AppTexts::editarTrabajador(lang));
    photoButton_->setAccessibleName(textoFoto(lang));
}

void EditorFotoCard::applyTheme(const AppSkinPalette& p, const QColor& accent, const QColor& secundario, qreal dpr)
{
    setStyleSheet(QStringLiteral("QFrame#headerCard { background: %1; border: 1px solid %2; border-radius: 20px; }"
                                 " QLabel { background: transparent; border: none; color: %3; }")
                      .arg(p.surface.name(), p.border.name(), p.textPrimary.name()));
    headerEmail_->setStyleSheet(QStringLiteral("color: %1;").arg(secundario.name()));
    headerCaption_->setStyleSheet(QStringLiteral("color: %1;").arg(secundario.name()));
    modePill_->setColor(accent);
    modePill_->setBackdrop(p.surface);
    cameraBadge_->setPixmap(AppIcons::pixmap(AppIcon::camera, 16, Qt::white, dpr));
    // The radius of 15 is half the badge's 30, which makes it a circle; the border in the surface
    // colour separates it from the avatar.
    cameraBadge_->setStyleSheet(QStringLiteral("background: %1; border: 2px solid %2; border-radius: 15px;")
                                    .arg(AppTheme::readableFill(accent).fill.name(), p.surface.name()));
}

// Redraws everything that depends on the name, the e-mail or the photo state. mostrada_ holds the
// file on show and pedida_ the address last requested; each is cleared when the other source takes
// over, so switching back loads again.
void EditorFotoCard::mostrar(const QString& n, const QString& e, bool esCreacion, const QString& lang,
                             const QColor& accent)
{
    headerName_->setFullText(
        !n.isEmpty() ? n : (esCreacion ? AppTexts::nombreCompletoAsterisco(lang) : AppTexts::trabajador(lang)));
    headerEmail_->setFullText(!e.isEmpty() ? e : AppTexts::datosPersonales(lang));
    headerCaption_->setText(textoFoto(lang));
    const QString ini = NameText::initials(n);
    avatar_->setName(n);
    avatar_->setInitials(ini.isEmpty() ? QStringLiteral("?") : ini);
    avatar_->setGradient({accent, accent.darker(140)});
    // A picked file first, else the stored photo through the image
    // resolver, else the initials.
    const QString imagen = seleccionada_ ? *seleccionada_ : QString();
    const QString guardada = url_ && !eliminar_ ? url_->trimmed() : QString();
    // A picked file that no longer exists is passed over for the stored photo, or for the initials
    // if there is none.
    if (!imagen.isEmpty() && QFileInfo::exists(imagen)) {
        if (imagen != mostrada_) {
            mostrada_ = imagen;
            pedida_.clear();
            // Cleared first, so the previous photo does not remain if the new one cannot be read.
            avatar_->clearImage();
            avatar_->setImage(QPixmap(imagen));
        }
    } else if (!guardada.isEmpty()) {
        mostrada_.clear();
        // Asked once per address: a photo that fails keeps the initials
        // without a new request at every typed letter.
        if (guardada != pedida_) {
            pedida_ = guardada;
            avatar_->clearImage();
            avatar_->setImageUrl(QUrl(guardada));
        }
    } else {
        mostrada_.clear();
        pedida_.clear();
        avatar_->clearImage();
    }
    // The badge sits at the avatar's lower corner on the side the line ends.
    const int x = layoutDirection() == Qt::RightToLeft ? 0 : photoButton_->width() - cameraBadge_->width();
    cameraBadge_->move(x, photoButton_->height() - cameraBadge_->height());
    cameraBadge_->raise();
}

QString EditorFotoCard::textoFoto(const QString& lang)
{
    // The camera is named only once one is known to be there.
    return camaraDisponible().value_or(false) ? AppTexts::tomarFoto(lang) : AppTexts::cambiarFoto(lang);
}

// Returns a reference so that elegir can fill in the answer. Being static, it is shared by every
// card and kept until the program ends, so a camera connected later goes unnoticed.
std::optional<bool>& EditorFotoCard::camaraDisponible()
{
    // Asked once, when the photo sheet first opens: asking loads the camera
    // libraries, which an editor that never takes a photo does not need.
    static std::optional<bool> known;
    return known;
}

// Runs the whole choice, from the sheet to the changed state. Only the host is watched across the
// awaits, so the card must live at least as long as the host does.
QCoro::Task<> EditorFotoCard::elegir(AppScreen* host, QColor accent)
{
    QPointer<AppScreen> self(host);
    HapticService::lightImpact();
    const QString lang = host->languageCode();
    ActionSheet::Options hoja;
    // Taking a photo is offered only where there is a camera; the sheet is
    // titled for the photo itself where there is none.
    if (!camaraDisponible())
        camaraDisponible() = camera_capture::hasCamera(host, lang);
    const bool camara = *camaraDisponible();
    if (camara)
        hoja.actions.append({AppTexts::tomarFoto(lang), QStringLiteral("camera"), AppIcon::camera});
    hoja.actions.append({AppTexts::elegirGaleria(lang), QStringLiteral("gallery"), AppIcon::image});
    // Deletion is offered only while there is a photo to delete, picked or stored.
    if (seleccionada_ || (url_ && !url_->isEmpty()))
        hoja.actions.append({AppTexts::eliminarFoto(lang), QStringLiteral("delete"), AppIcon::trash, true});
    hoja.cancel = AppTexts::cancelar(lang);
    hoja.accent = accent;
    // The photo has not changed yet: the camera may just have become known, and the caption drawn
    // by mostrar depends on that. Receivers must not take this signal as proof of a new photo.
    emit cambiada();
    photoButton_->setAccessibleName(textoFoto(lang));
    hoja.title = camara ? AppTexts::tomarFoto(lang) : AppTexts::cambiarFoto(lang);
    const QVariant r = co_await ActionSheet::show(host, std::move(hoja));
    if (!self || !r.isValid())
        co_return;
    const QString choice = r.toString();
    // Handled before the access request, since deleting reads no image.
    if (choice == QLatin1String("delete")) {
        seleccionada_.reset();
        url_.reset();
        eliminar_ = true;
        emit cambiada();
        co_return;
    }
    const bool access = co_await MediaPermissionService::ensureImageAccess();
    if (!access || !self)
        co_return;
    std::optional<QString> path;
    if (choice == QLatin1String("camera")) {
        path = co_await tomarFotoConCamara(host, accent);
    } else {
        const QString f = ImageFilePicker::pick(host, AppTexts::elegirGaleria(lang));
        // An empty path means no file was picked; path then stays unset and the state is left as
        // it was.
        if (!f.isEmpty())
            path = f;
    }
    if (!self || !path)
        co_return;
    setSeleccionada(*path);
    emit cambiada();
}

// Shows the viewfinder in a dialog and returns the path of the saved picture, or nothing if the
// user cancels, the camera is not ready or the file cannot be written.
QCoro::Task<std::optional<QString>> EditorFotoCard::tomarFotoConCamara(AppScreen* host, QColor accent)
{
    QPointer<AppScreen> self(host);
    const QString lang = host->languageCode();
    CameraViewfinder* body = camera_capture::createViewfinder();
    // Cancel carries an empty QVariant, which toBool reads as false.
    auto* dialog = new AppDialog(AppTexts::tomarFoto(lang), QString(),
                                 {{AppTexts::cancelar(lang), QVariant(), {}}, {AppTexts::tomarFoto(lang), true, accent}});
    dialog->setBody(body);
    const QVariant r = co_await host->navigator()->showDialog(dialog);
    if (!self || !r.toBool() || !body->isReadyForCapture())
        co_return std::nullopt;
    // The unique name matters to mostrar, which skips a path equal to the one on show: under a
    // fixed name a second photo would not appear.
    const QString path =
        QDir::temp().filePath(QStringLiteral("kalvento-foto-%1.jpg").arg(QUuid::createUuid().toString(QUuid::Id128)));
    const QImage image = body->captureStill();
    body->stopCamera();
    // Wide pictures shrink to 400 pixels and narrow ones are never enlarged: 1920 by 1080 becomes
    // 400 by 225, while a width of 320 stays. A null image is caught first and is not scaled.
    if (image.isNull()
        || !image.scaledToWidth(std::min(400, image.width()), Qt::SmoothTransformation).save(path, "JPEG", 85))
        co_return std::nullopt;
    co_return path;
}
