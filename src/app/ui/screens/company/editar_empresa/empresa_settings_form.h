#pragma once

#include "utils/identity_types.h"

#include <QList>
#include <QObject>

#include <optional>

class AppCard;
class AppTextField;
class BrandButton;
class CodigoCard;
class ColorCard;
class DevicePositionCard;
class GradientStrip;
class LogoCard;
class QBoxLayout;
class QColor;
class QLabel;
class QScrollArea;
class QWidget;
class ReportCard;
class ZonaCard;
struct AppSkinPalette;
struct EmpresaSettings;
struct EmpresaSettingsUpdate;
struct ResponsiveInfo;
enum class AppSkin;

// The company settings' form: its sections and cards in a scrolling,
// centred column of capped width. The screen wires the cards to its flows
// (load, save, pickers); the form lays them out, words and paints them.
class EmpresaSettingsForm : public QObject {
public:
    // `screen` is where the report card's dialogs open.
    EmpresaSettingsForm(const CompanyId& empresa, const QString& empresaNombre, QWidget* screen);

    QScrollArea* view() const
    {
        return scroll_;
    }
    LogoCard* logos() const
    {
        return logos_;
    }
    ColorCard* colorCard() const
    {
        return colorCard_;
    }
    AppTextField* nombre() const
    {
        return nombre_;
    }
    AppTextField* email() const
    {
        return email_;
    }
    CodigoCard* codigo() const
    {
        return codigo_;
    }
    ZonaCard* zona() const
    {
        return zona_;
    }
    DevicePositionCard* devicePosition() const
    {
        return devicePosition_;
    }
    ReportCard* report() const
    {
        return report_;
    }
    BrandButton* saveButton() const
    {
        return save_;
    }

    void layoutForWidth(const ResponsiveInfo& info);
    void retranslate(const QString& lang);
    // The cards after a change of the company's values or of the save's state.
    void refresh(const QColor& companyColor, const std::optional<double>& lat, const std::optional<double>& lng,
                 const std::optional<double>& radio, bool saving, const QString& lang);
    void applyTheme(const AppSkinPalette& pal, AppSkin skin, bool dark, const QColor& companyColor);
    // Marks the name, e-mail and code fields that are missing or malformed.
    bool validate();
    // The stored company's values into the fields, without change signals.
    void fillFrom(const EmpresaSettings& s);
    // What the full save stores, as the form holds it now.
    EmpresaSettingsUpdate update(const QColor& companyColor) const;
    // The dirty-check text of what only the full save stores.
    QString formSnapshot(const QColor& companyColor) const;
    // The same with the report settings and the zone.
    QString saveSnapshot(const QColor& companyColor, const std::optional<double>& lat, const std::optional<double>& lng,
                         const std::optional<double>& radio) const;

private:
    AppCard* card(QWidget* body);

    QScrollArea* scroll_ = nullptr;
    QList<QLabel*> sectionTitles_;
    QList<AppCard*> cards_;
    LogoCard* logos_ = nullptr;
    ColorCard* colorCard_ = nullptr;
    GradientStrip* preview_ = nullptr;
    AppTextField* nombre_ = nullptr;
    AppTextField* email_ = nullptr;
    CodigoCard* codigo_ = nullptr;
    ZonaCard* zona_ = nullptr;
    DevicePositionCard* devicePosition_ = nullptr;
    ReportCard* report_ = nullptr;
    BrandButton* save_ = nullptr;
    QBoxLayout* codeZoneLayout_ = nullptr;
};
