#pragma once

#include "appearance/app_skin_palette.h"

#include <QWidget>

#include <optional>

class AppAvatar;
class AppIconButton;
class LanguageSelectorWidget;
class QAbstractButton;
class QLabel;

// The top bar of the worker's home, over the dashboard: his avatar (a tap
// opens the profile), name and company over the category, the language,
// the settings and logout.
class HomeTopBar final : public QWidget {
    Q_OBJECT
public:
    explicit HomeTopBar(QWidget* parent);

    AppAvatar* avatar() const
    {
        return avatar_;
    }
    QLabel* titleLabel() const
    {
        return title_;
    }
    QLabel* subtitleLabel() const
    {
        return subtitle_;
    }
    LanguageSelectorWidget* languageButton() const
    {
        return language_;
    }
    AppIconButton* logoutButton() const
    {
        return logout_;
    }

    void retranslate(const QString& lang);
    // `brand`: the company's colour.
    void setDatos(const QString& workerName, const QString& empresaNombre, const QString& categoria,
                  const std::optional<QString>& fotoUrl, const QColor& brand, const AppSkinPalette& p, bool dark,
                  AppSkin skin);

signals:
    // The avatar or the settings were tapped.
    void perfilPedido();
    void salirPedido();

private:
    QAbstractButton* avatarTap_ = nullptr;
    AppAvatar* avatar_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    LanguageSelectorWidget* language_ = nullptr;
    AppIconButton* settings_ = nullptr;
    AppIconButton* logout_ = nullptr;
};
