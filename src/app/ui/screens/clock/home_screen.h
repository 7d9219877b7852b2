#pragma once

#include "navigation/app_screen.h"
#include "screens/clock/home_screen_args.h"

#include <qcoro/qcorotask.h>

#include <QDate>
#include <QPointer>
#include <QSet>

#include <optional>

class AppAvatar;
class AppCard;
class AppIconButton;
class BottomNavigationBar;
class BrandButton;
class HomeScreenState;
class LanguageSelectorWidget;
class LegendItem;
class MonthCalendar;
class PageStrip;
class ProgressSpinner;
class ProximityBar;
class PulseDot;
class QGridLayout;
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
    BrandButton* startButton() const
    {
        return start_;
    }
    BrandButton* finishButton() const
    {
        return finish_;
    }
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
    QLabel* zoneSource() const
    {
        return zoneSource_;
    }
    // Shown on the session card while the running record has no position.
    StateChip* sinUbicacionChip() const
    {
        return sinUbicacion_;
    }
    // Shows a page: 0 dashboard, then the report (when there is one) and the profile.
    void irAPagina(int index);
    // The profile page's index in the strip.
    int paginaPerfil() const;
    bool dosColumnas() const
    {
        return twoColumns_;
    }

    // The dashboard's pieces (tests look at them).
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
    QWidget* sessionCard() const;
    QLabel* counter() const
    {
        return counter_;
    }
    PulseDot* sessionDot() const
    {
        return sessionDot_;
    }
    TimeChip* chip(int index) const
    {
        return chips_[index];
    }
    ProximityBar* proximityBar() const
    {
        return proximity_;
    }
    PulseDot* zoneDot() const
    {
        return zoneDot_;
    }
    StateChip* zoneBadge() const
    {
        return zoneBadge_;
    }
    QLabel* zoneCaption() const
    {
        return zone_;
    }
    MonthCalendar* calendar() const
    {
        return calendar_;
    }
    QLabel* calendarHeading() const
    {
        return monthHeading_;
    }
    LegendItem* legend(int row) const
    {
        return legend_[row];
    }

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
    void refreshButtons();
    void refreshCalendar();
    void cerrarSesion();
    void cargarPagina(int index);
    // Builds the report page anew when the company, the worker or the
    // signed-in account changed since it was built; else hands it the
    // current target.
    void actualizarReporte();
    void refreshZone();
    void restyleSessionCard();
    void setCompact(bool compact);
    QColor primaryAccent() const;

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

    AppAvatar* avatar_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    LanguageSelectorWidget* language_ = nullptr;
    AppIconButton* settings_ = nullptr;
    AppIconButton* logout_ = nullptr;

    QWidget* dashboard_ = nullptr;
    QGridLayout* grid_ = nullptr;
    QWidget* leftColumn_ = nullptr;
    QVBoxLayout* leftLayout_ = nullptr;
    bool twoColumns_ = false;
    bool placed_ = false;

    AppCard* sessionCard_ = nullptr;
    QVBoxLayout* sessionLayout_ = nullptr;
    QLabel* sessionTitle_ = nullptr;
    QLabel* counter_ = nullptr;
    PulseDot* sessionDot_ = nullptr;
    QLabel* sessionDate_ = nullptr;
    QWidget* chipsPanel_ = nullptr;
    TimeChip* chips_[3] = {};
    StateChip* sinUbicacion_ = nullptr;
    bool compact_ = false;

    QWidget* buttons_ = nullptr;
    BrandButton* start_ = nullptr;
    BrandButton* finish_ = nullptr;

    AppCard* zoneCard_ = nullptr;
    QLabel* zoneTitle_ = nullptr;
    QLabel* zone_ = nullptr;
    QLabel* zoneSource_ = nullptr;
    StateChip* zoneBadge_ = nullptr;
    QWidget* zoneIndicator_ = nullptr;
    PulseDot* zoneDot_ = nullptr;
    ProgressSpinner* zoneSpinner_ = nullptr;
    ProximityBar* proximity_ = nullptr;
    AppIconButton* refreshZone_ = nullptr;

    AppCard* calendarCard_ = nullptr;
    QLabel* monthHeading_ = nullptr;
    MonthCalendar* calendar_ = nullptr;
    LegendItem* legend_[5] = {};
};
