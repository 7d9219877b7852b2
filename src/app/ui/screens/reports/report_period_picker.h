#pragma once

#include <QObject>
#include <QString>

class AppIconButton;
class QHBoxLayout;
class QLabel;
class QWidget;

// The monthly report's period: its name between a step back and a step
// forward. The controls are the content's own children and their row a
// layout of the content's, so the page is laid out as one.
class ReportPeriodPicker : public QObject {
    Q_OBJECT

public:
    explicit ReportPeriodPicker(QWidget* content);

    // The row to add to the content's layout.
    QHBoxLayout* layout() const
    {
        return row_;
    }
    void setPeriodo(const QString& nombre);
    void ponerTextos(const QString& lang);

signals:
    // A step of whole periods, -1 back and 1 forward.
    void paso(int delta);

private:
    QHBoxLayout* row_;
    AppIconButton* prev_;
    QLabel* label_;
    AppIconButton* next_;
};
