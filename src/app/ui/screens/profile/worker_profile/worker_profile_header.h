#pragma once

#include "appearance/app_skin_palette.h"
#include "widgets/app_card.h"

#include <QString>

#include <optional>

class AppAvatar;
class AppIconButton;
class NetworkImage;
class QLabel;
class StateChip;

// The head of the worker's profile page: his avatar with its camera badge,
// the company, his name and category and the active state. The default skin
// draws it on the brand gradient with the company as a chip and a strip
// below; the other skins as a centred column with the company as a badge.
class WorkerProfileHeader final : public AppCard {
    Q_OBJECT
public:
    explicit WorkerProfileHeader(QWidget* parent);

    AppAvatar* avatar() const
    {
        return avatar_;
    }
    AppIconButton* cameraBadge() const
    {
        return camera_;
    }

    // Lays the header out anew for the size class and the skin.
    void place(bool compacto, AppSkin skin);
    void retranslate(const QString& lang);
    // `brand`: the company's colour; `text`: the page's text colour.
    void applyTheme(const AppSkinPalette& p, bool dark, AppSkin skin, const QColor& brand, const QColor& text);
    // What the header says; an empty category hides its line in the default
    // skin only. `logo` is the company logo to show, if any.
    void setDatos(const QString& nombre, const QString& iniciales, const QString& categoria, const QString& empresa,
                  const std::optional<QString>& logo, const std::optional<QString>& fotoUrl, AppSkin skin);

signals:
    // A tap on the avatar or on its camera badge.
    void fotoPedida();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The two faint circles in the far corner of the default skin.
    bool circles_ = false;
    QWidget* avatarBox_ = nullptr;
    AppAvatar* avatar_ = nullptr;
    AppIconButton* camera_ = nullptr;
    QLabel* empresaChip_ = nullptr;
    QWidget* empresaBadge_ = nullptr;
    NetworkImage* empresaLogo_ = nullptr;
    QWidget* empresaLogoTile_ = nullptr;
    QLabel* empresaBadgeName_ = nullptr;
    QLabel* nombre_ = nullptr;
    QLabel* categoria_ = nullptr;
    QWidget* heroStrip_ = nullptr;
    QLabel* heroStripText_ = nullptr;
    QLabel* activo_ = nullptr;
    StateChip* activoPill_ = nullptr;
};
