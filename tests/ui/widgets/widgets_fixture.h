/*
 * Gives widget tests a shown 900 by 700 window whose navigator holds a single page, with the
 * language, theme and skin providers sharing one in-memory preferences store. SetUp builds the
 * window before each test, and a test puts its widget on the page through place(). TearDown undoes
 * what outlives the fixture: a toast still showing and the application's layout direction.
 */
#pragma once

#include "navigation/navigator.h"
#include "platform/preferences/preferences_store.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "widgets/toast_service.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <memory>

// A window with a navigator whose one page holds the widget under test.
class WidgetFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        theme.setSystemPrefersDark(false);
        host.resize(900, 700);
        pages = new QStackedLayout(&host);
        navigator = std::make_unique<Navigator>(pages, &host);
        page = new QWidget;
        pageLayout = new QVBoxLayout(page);
        navigator->replaceAll(page);
        host.show();
    }
    void TearDown() override
    {
        if (auto* t = ToastService::current())
            t->remove();
        qApp->setLayoutDirection(Qt::LeftToRight);
    }

    template <class W>
    W* place(W* widget)
    {
        pageLayout->addWidget(widget);
        widget->show();
        // Lets pending layout and show events run, so the caller gets a widget with its real
        // geometry.
        QCoreApplication::processEvents();
        return widget;
    }

    // Declared before the providers that take its address, so it is destroyed after them.
    platform::MemoryPreferencesStore store;
    LanguageProvider language{nullptr, &store};
    ThemeProvider theme{nullptr, &store};
    SkinProvider skin{nullptr, &store};
    AppearanceScope scope{language, theme, skin};
    QWidget host;
    QStackedLayout* pages = nullptr;
    std::unique_ptr<Navigator> navigator;
    QWidget* page = nullptr;
    QVBoxLayout* pageLayout = nullptr;
};
