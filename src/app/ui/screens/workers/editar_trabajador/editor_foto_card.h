#pragma once

#include "appearance/app_skin_palette.h"

#include <qcoro/qcorotask.h>

#include <QFrame>

#include <optional>

class AppAvatar;
class AppScreen;
class ElidingLabel;
class QLabel;
class QPushButton;
class StateChip;

// The head of the worker editor: the photo (or the initials) with its
// camera badge, the mode, the name and e-mail as typed, and the caption of
// the photo control. It keeps the photo the form will save (a picked file,
// the stored address, or its removal) and runs the pick itself.
class EditorFotoCard : public QFrame {
    Q_OBJECT

public:
    explicit EditorFotoCard(QWidget* parent = nullptr);

    const std::optional<QString>& seleccionada() const
    {
        return seleccionada_;
    }
    const std::optional<QString>& url() const
    {
        return url_;
    }
    bool eliminar() const
    {
        return eliminar_;
    }
    void setSeleccionada(const QString& path);
    void setUrl(const std::optional<QString>& url);
    // No photo picked, stored or removed: the state of a new worker.
    void vaciar();

    void retranslate(const QString& lang, bool esCreacion);
    void applyTheme(const AppSkinPalette& p, const QColor& accent, const QColor& secundario, qreal dpr);
    // Shows the name and e-mail as typed and the photo as it stands.
    void mostrar(const QString& nombre, const QString& email, bool esCreacion, const QString& lang,
                 const QColor& accent);

    // The photo control's words: the camera's where one is known to exist.
    static QString textoFoto(const QString& lang);

    // Offers a photo from the camera or a file, or its removal, on `host`.
    QCoro::Task<> elegir(AppScreen* host, QColor accent);

signals:
    void pulsada();
    // The photo to save changed (or the caption may have).
    void cambiada();

private:
    static std::optional<bool>& camaraDisponible();
    static QCoro::Task<std::optional<QString>> tomarFotoConCamara(AppScreen* host, QColor accent);

    std::optional<QString> seleccionada_;
    std::optional<QString> url_;
    bool eliminar_ = false;
    // The picked file the header shows, and the stored address it asked for.
    QString mostrada_;
    QString pedida_;

    QPushButton* photoButton_ = nullptr;
    AppAvatar* avatar_ = nullptr;
    QLabel* cameraBadge_ = nullptr;
    StateChip* modePill_ = nullptr;
    ElidingLabel* headerName_ = nullptr;
    ElidingLabel* headerEmail_ = nullptr;
    QLabel* headerCaption_ = nullptr;
};
