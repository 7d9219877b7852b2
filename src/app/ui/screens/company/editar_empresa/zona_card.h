#pragma once

#include "widgets/app_card.h"

#include <optional>

class AppIconView;
class BrandButton;
class QLabel;
class StateChip;

// The work zone: whether one is set, its centre and radius, and the button
// that opens the zone picker (absent while the picker is not in the build).
class ZonaCard : public AppCard {
    Q_OBJECT

public:
    explicit ZonaCard(QWidget* parent);

    BrandButton* button() const
    {
        return button_;
    }
    AppIconView* badge() const
    {
        return badge_;
    }
    void setZona(const std::optional<double>& lat, const std::optional<double>& lng,
                 const std::optional<double>& radio, const QString& lang);
    void retranslate(const QString& lang);
    void applyTheme(const QColor& text, const QColor& muted);

signals:
    void pickRequested();

private:
    AppIconView* badge_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    StateChip* chip_ = nullptr;
    QLabel* detail_ = nullptr;
    BrandButton* button_ = nullptr;
};
