#pragma once

#include "navigation/app_screen.h"
#include "screens/clock/home_screen_args.h"

#include <QPointer>
#include <QSet>

#include <optional>

class AppBar;
class BottomNavigationBar;
class PageStrip;
class WorkerProfileScreen;
class AppIconButton;
class BrandButton;
class MonthCalendar;
class HomeScreenState;
class QLabel;
class QProgressBar;
class QToolButton;
class PulseDot;
class ProximityBar;
class ProgressSpinner;
class StateChip;
class TimeChip;
class AppCard;

// The worker's home: the running shift and its counter, INICIAR/FINALIZAR,
// the month summary and the work zone. A thin view over HomeScreenState.
class HomeScreen : public AppScreen {
    Q_OBJECT
public:
    explicit HomeScreen(const HomeScreenArgs& args, QWidget* parent = nullptr);
    ~HomeScreen() override;

    HomeScreenState& state() const { return *state_; }
    BrandButton* clockButton() const { return clockButton_; }
    PageStrip* pages() const { return strip_; }
    BottomNavigationBar* bottomBar() const { return nav_; }
    // The profile page once it was first shown.
    WorkerProfileScreen* profile() const
    {
        return profile_;
    }
    // The report page's screen once it was first shown (null without one).
    QWidget* report() const
    {
        return report_;
    }
    // Which position source the zone card says is in use (hidden until known).
    QLabel* zoneSource() const { return zoneSource_; }
    // Shown on the session card while the running record has no position.
    StateChip* sinUbicacionChip() const { return sinUbicacion_; }
    // Shows a page: 0 dashboard, then the report (when there is one) and the profile.
    void irAPagina(int index);
    // The profile page's index in the strip.
    int paginaPerfil() const;

    // The dashboard's pieces (tests look at them).
    TimeChip* chip(int index) const { return chips_[index]; }
    ProximityBar* proximityBar() const { return proximity_; }
    PulseDot* zoneDot() const { return zoneDot_; }
    StateChip* zoneBadge() const { return zoneBadge_; }
    QLabel* zoneCaption() const { return zone_; }

    // "30min", "2h": the reminder interval as the profile lists it.
    static QString formatearIntervalo(int minutos, const QString& lang);

protected:
    void retranslate() override;
    void applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCards();
    void refresh();
    void cerrarSesion();
    void cargarPagina(int index);
    // Builds the report page anew when the company, the worker or the
    // signed-in account changed since it was built; else hands it the
    // current target.
    void actualizarReporte();
    void refreshZone();
    void restyleSessionCard();

    HomeScreenState* state_ = nullptr;
    QWidget* top_ = nullptr;
    PageStrip* strip_ = nullptr;
    BottomNavigationBar* nav_ = nullptr;
    QWidget* reportPage_ = nullptr;
    QWidget* profilePage_ = nullptr;
    WorkerProfileScreen* profile_ = nullptr;
    QPointer<QWidget> report_;
    QString reportKey_;
    QSet<int> cargadas_{0};
    class QGridLayout* grid_ = nullptr;
    QWidget* session_ = nullptr;
    QWidget* summary_ = nullptr;
    QWidget* zoneCard_ = nullptr;
    bool twoColumns_ = false;
    AppBar* bar_ = nullptr;
    MonthCalendar* calendar_ = nullptr;
    QLabel* worker_ = nullptr;
    AppIconButton* logout_ = nullptr;
    AppIconButton* settings_ = nullptr;
    QLabel* sessionTitle_ = nullptr;
    QLabel* counter_ = nullptr;
    AppCard* sessionCard_ = nullptr;
    PulseDot* sessionDot_ = nullptr;
    QLabel* sessionDate_ = nullptr;
    QWidget* chipsPanel_ = nullptr;
    TimeChip* chips_[3] = {};
    BrandButton* clockButton_ = nullptr;
    QLabel* todayLabel_ = nullptr;
    QLabel* today_ = nullptr;
    QLabel* monthLabel_ = nullptr;
    QLabel* month_ = nullptr;
    QLabel* daysLabel_ = nullptr;
    QLabel* days_ = nullptr;
    QProgressBar* target_ = nullptr;
    QLabel* zoneTitle_ = nullptr;
    QLabel* zone_ = nullptr;
    QLabel* zoneSource_ = nullptr;
    StateChip* sinUbicacion_ = nullptr;
    StateChip* zoneBadge_ = nullptr;
    QWidget* zoneIndicator_ = nullptr;
    PulseDot* zoneDot_ = nullptr;
    ProgressSpinner* zoneSpinner_ = nullptr;
    ProximityBar* proximity_ = nullptr;
    AppIconButton* refreshZone_ = nullptr;
};
