#pragma once

#include <QStackedWidget>

class EmptyState;

// The company settings' pages: the lock for who may not edit them, the
// failed load with its retry, the spinner, and the form.
class SettingsPages : public QStackedWidget {
public:
    explicit SettingsPages(QWidget* parent);

    // The form goes last, once it is built.
    void addPages(QWidget* form);
    EmptyState* failedPage() const
    {
        return failed_;
    }
    // Locked, loading, failed or form, in the screen's order of pages.
    void showPage(int page);
    void retranslate(const QString& lang);

private:
    EmptyState* lock_ = nullptr;
    EmptyState* failed_ = nullptr;
    QWidget* loading_ = nullptr;
    QWidget* form_ = nullptr;
};
