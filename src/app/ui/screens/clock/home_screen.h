#pragma once

#include "navigation/app_screen.h"

#include <optional>

class AppBar;
class AppIconButton;
class BrandButton;
class MonthCalendar;
class HomeScreenState;
class QLabel;
class QProgressBar;
class QToolButton;

// The worker's home: the running shift and its counter, INICIAR/FINALIZAR,
// the month summary and the work zone. A thin view over HomeScreenState.
class HomeScreen : public AppScreen {
    Q_OBJECT
public:
    HomeScreen(QString workerId, QString workerName, std::optional<QString> empresaId, QWidget* parent = nullptr);
    ~HomeScreen() override;

    HomeScreenState& state() const { return *state_; }
    BrandButton* clockButton() const { return clockButton_; }

protected:
    void retranslate() override;
    void applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCards();
    void refresh();
    void cerrarSesion();

    HomeScreenState* state_ = nullptr;
    class QGridLayout* grid_ = nullptr;
    QWidget* session_ = nullptr;
    QWidget* summary_ = nullptr;
    QWidget* zoneCard_ = nullptr;
    bool twoColumns_ = false;
    AppBar* bar_ = nullptr;
    MonthCalendar* calendar_ = nullptr;
    QLabel* worker_ = nullptr;
    AppIconButton* logout_ = nullptr;
    QLabel* sessionTitle_ = nullptr;
    QLabel* counter_ = nullptr;
    QLabel* lastExit_ = nullptr;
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
    AppIconButton* refreshZone_ = nullptr;
};
