#pragma once

#include "navigation/app_screen.h"
#include "platform/svg/svg_picture.h"

#include <QByteArray>
#include <QImage>
#include <QPicture>
#include <QSize>
#include <QString>

#include <optional>

class BrandButton;
class LanguageSelectorWidget;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The logo of the role choice: the brand image in a rounded square, or, when
// the image cannot be loaded, the brand gradient with a white clock.
class RoleSelectionLogo : public QWidget {
    Q_OBJECT

public:
    explicit RoleSelectionLogo(QWidget* parent = nullptr);

    // `box` the outer square, `image` the square the picture is fitted into.
    void setGeometrySpec(int box, int image, int clockIcon);
    // Loads `resourcePath`; an unreadable path gives the fallback.
    void setSource(const QString& resourcePath);

    bool isFallback() const
    {
        return !outlines_ && image_.isNull();
    }
    int boxSize() const
    {
        return box_;
    }
    int imageSize() const
    {
        return imageSize_;
    }
    QString source() const
    {
        return source_;
    }

    QSize sizeHint() const override
    {
        return {box_, box_};
    }
    bool hasHeightForWidth() const override
    {
        return true;
    }
    int heightForWidth(int width) const override
    {
        return std::min(width, box_);
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The outlines, parsed when first needed; null when they cannot be drawn.
    const platform::SvgPicture* outlines();
    // The outlines' drawing as the build recorded it, replayed without Qt
    // SVG; null when the build recorded none for this source.
    const QPicture* recording();
    // The outlines' natural size as the build recorded it, without reading
    // the recording; empty when there is none.
    QSize recordedNaturalSize() const;

    QString source_;
    QByteArray svgData_;  // the outlines' file, the key of their picture on disk
    // The brand logos are drawn from their outlines. A picture of them kept
    // from an earlier start gives their natural size; else the build's
    // recording of their drawing does, and they are parsed only when
    // neither answers.
    bool outlines_ = false;
    QSize natural_;
    std::optional<platform::SvgPicture> svg_;
    std::optional<QPicture> recording_;  // a null picture: none
    QSize recordedSize_;  // the outlines' natural size, as recorded
    QImage image_;  // any other picture
    QImage rendered_;  // the outlines at the size last painted
    // Nothing of `rendered_` lies where the rounded square would cut it.
    bool renderedInsideClip_ = false;
    // Only the first size a source is drawn at goes to disk: a window being
    // resized would otherwise write a picture for every step.
    bool keepNextRender_ = true;
    int box_ = 400;
    int imageSize_ = 380;
    int clockIcon_ = 270;
};

// Worker or administrator: the screen shown when nobody is signed in.
class RoleSelectionScreen : public AppScreen {
    Q_OBJECT

public:
    explicit RoleSelectionScreen(QWidget* parent = nullptr);

    static QString textoBienvenida(const QString& code);
    static QString textoBotonTrabajador(const QString& code);
    static QString textoBotonAdmin(const QString& code);

    // Margins and logo sizes for the size the page body is given.
    struct Layout {
        int sideMargin;
        int verticalMargin;
        int logoBox;
        int logoImage;
        int clockIcon;
        int minColumnHeight;
    };
    static Layout layoutFor(QSize available);

    static QString logoResource(bool isDark);

    RoleSelectionLogo* logo() const
    {
        return logo_;
    }
    QLabel* welcomeLabel() const
    {
        return welcome_;
    }
    BrandButton* workerButton() const
    {
        return workerButton_;
    }
    BrandButton* adminButton() const
    {
        return adminButton_;
    }
    LanguageSelectorWidget* languageSelector() const
    {
        return languageSelector_;
    }
    QScrollArea* scrollArea() const
    {
        return scroll_;
    }
    const Layout& currentLayout() const
    {
        return layout_;
    }
    QColor backgroundColor() const;
    // Shows each role button only while the screen it opens is registered.
    void updateRouteButtons();

signals:
    // Emitted as the worker's company search opens on top.
    void workerChosen();
    // Emitted as the administrator sign-in opens on top.
    void adminChosen();

protected:
    void retranslate() override;
    void applyTheme() override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();

    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* columnLayout_ = nullptr;
    QWidget* body_ = nullptr;
    RoleSelectionLogo* logo_ = nullptr;
    QLabel* welcome_ = nullptr;
    BrandButton* workerButton_ = nullptr;
    BrandButton* adminButton_ = nullptr;
    LanguageSelectorWidget* languageSelector_ = nullptr;
    Layout layout_{};
    bool logoOverridden_ = false;
};
