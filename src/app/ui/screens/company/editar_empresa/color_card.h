#pragma once

#include "widgets/app_card.h"

#include <QColor>
#include <QLabel>

enum class AppSkin;
class QPushButton;
struct AppSkinPalette;

// The company colour: a card that is one button (the swatch, the title and
// the hex code) opening the colour picker.
class ColorCard : public AppCard {
    Q_OBJECT

public:
    explicit ColorCard(QWidget* parent);

    QPushButton* button() const
    {
        return button_;
    }
    void setColor(const QColor& color);
    void retranslate(const QString& lang);
    void applyTheme(const QColor& text, const QColor& muted);

signals:
    void tapped();

private:
    QPushButton* button_ = nullptr;
    QWidget* dot_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* hex_ = nullptr;
};

// The preview strip of the company gradient as the reports print it.
class GradientStrip : public QLabel {
public:
    explicit GradientStrip(QWidget* parent);
    // The gradient of the company colour in the skin, and the strip's text.
    void setLook(const QColor& company, const AppSkinPalette& pal, AppSkin skin);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor start_;
    QColor end_;
};
