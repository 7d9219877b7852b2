#pragma once

#include <QColor>
#include <QWidget>

class AppIconButton;
class QLabel;
class QVBoxLayout;
class StateChip;
struct AppSkinPalette;
enum class AppSkin;

// The company hub's header card: the back arrow, the title over the
// company's name and the three counters, on a gradient after the skin that
// is rounded on wide windows, where the tab bar joins it.
class HubHeader : public QWidget {
public:
    HubHeader(const QString& empresaNombre, QWidget* parent);

    // The hub's own colour, where no company colour takes its place.
    static QColor brand();

    AppIconButton* backButton() const
    {
        return back_;
    }
    // The column the tab bar is added to on wide windows.
    QVBoxLayout* content() const
    {
        return layout_;
    }
    void setNombre(const QString& nombre);
    void setCounters(qint64 trabajadores, qint64 categorias, qint64 admins, const QString& lang);
    void retranslate(const QString& lang);
    // Paints the card after `skin`; returns the colour of its text.
    QColor applyColors(AppSkin skin, bool dark, const QColor& companyColor, const AppSkinPalette& pal, bool wide);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor start_;
    QColor end_;
    qreal radius_ = 0;
    QVBoxLayout* layout_ = nullptr;
    AppIconButton* back_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    StateChip* chipTrabajadores_ = nullptr;
    StateChip* chipCategorias_ = nullptr;
    StateChip* chipAdmins_ = nullptr;
};
