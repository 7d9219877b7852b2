#pragma once

#include "navigation/app_screen.h"
#include "screens/clock/home_screen_args.h"

#include <qcoro/qcorotask.h>

#include <QDate>
#include <QPointer>
#include <QSet>

#include <optional>

class AppAvatar;
class AppIconButton;
class BottomNavigationBar;
class BrandButton;
class HomeCalendarCard;
class HomeClockButtons;
class HomeScreenState;
class HomeSessionCard;
class HomeTopBar;
class HomeZoneCard;
class LanguageSelectorWidget;
class LegendItem;
class MonthCalendar;
class PageStrip;
class ProximityBar;
class PulseDot;
class QLabel;
class QVBoxLayout;
class StateChip;
class TimeChip;
class WorkerProfileScreen;

// The worker's home: a top bar (avatar, name and company, language,
// settings, logout) over three pages (the dashboard, his monthly report and
// his profile) and the bottom bar. The dashboard holds the session card with
// its counter, INICIAR and FINALIZAR, the work-zone card and the month
// calendar with its legend; one column, or two on a large window. A thin
// view over HomeScreenState.
class HomeScreen : public AppScreen {
    Q_OBJECT
public:
    explicit HomeScreen(const HomeScreenArgs& args, QWidget* parent = nullptr);
    ~HomeScreen() override;

    // Two columns from this window size on (both at least).
    static constexpr int kAnchoDosColumnas = 1200;
    static constexpr int kAltoDosColumnas = 780;

    HomeScreenState& state() const
    {
        return *state_;
    }
    BrandButton* startButton() const;
    BrandButton* finishButton() const;
    PageStrip* pages() const
    {
        return strip_;
    }
    BottomNavigationBar* bottomBar() const
    {
        return nav_;
    }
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
    // The identity of the report page: a change of it starts the page afresh.
    QString reportKey() const
    {
        return reportKey_;
    }
    // Which position source the zone card says is in use (hidden until known).
    QLabel* zoneSource() const;
    // Shown on the session card while the running record has no position.
    StateChip* sinUbicacionChip() const;
    // Shows a page: 0 dashboard, then the report (when there is one) and the profile.
    void irAPagina(int index);
    // The profile page's index in the strip.
    int paginaPerfil() const;
    bool dosColumnas() const
    {
        return twoColumns_;
    }

    // The dashboard's pieces (tests look at them).
    AppAvatar* avatar() const;
    QLabel* titleLabel() const;
    QLabel* subtitleLabel() const;
    LanguageSelectorWidget* languageButton() const;
    AppIconButton* logoutButton() const;
    QWidget* sessionCard() const;
    QLabel* counter() const;
    PulseDot* sessionDot() const;
    TimeChip* chip(int index) const;
    ProximityBar* proximityBar() const;
    PulseDot* zoneDot() const;
    StateChip* zoneBadge() const;
    QLabel* zoneCaption() const;
    MonthCalendar* calendar() const;
    QLabel* calendarHeading() const;
    LegendItem* legend(int row) const;

    // "30min", "2h": the reminder interval as the profile lists it.
    static QString formatearIntervalo(int minutos, const QString& lang);
    // "152h 30min", "45min": hours of the legend, to the nearest minute.
    static QString formatHorasMin(double horas, const QString& lang);

    // The records of a day of the calendar, in a sheet (what a tap on the
    // day opens).
    QCoro::Task<> mostrarRegistrosDelDia(QDate dia);
    // The worker's own editor; the home reloads when it closes.
    QCoro::Task<> navegarAEditarTrabajador();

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
    QColor primaryAccent() const;

    HomeScreenState* state_ = nullptr;
    HomeTopBar* top_ = nullptr;
    PageStrip* strip_ = nullptr;
    BottomNavigationBar* nav_ = nullptr;
    QWidget* reportPage_ = nullptr;
    QWidget* profilePage_ = nullptr;
    WorkerProfileScreen* profile_ = nullptr;
    QPointer<QWidget> report_;
    QString reportKey_;
    QSet<int> cargadas_{0};

    QWidget* dashboard_ = nullptr;
    QWidget* leftColumn_ = nullptr;
    QVBoxLayout* leftLayout_ = nullptr;
    bool twoColumns_ = false;
    bool placed_ = false;

    HomeSessionCard* sessionCard_ = nullptr;
    HomeClockButtons* buttons_ = nullptr;
    HomeZoneCard* zoneCard_ = nullptr;
    HomeCalendarCard* calendarCard_ = nullptr;
};
