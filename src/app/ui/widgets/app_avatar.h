#pragma once

#include "widgets/app_icons.h"

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

// A round portrait: the picture when one is set, else up to two initials of
// the name on a colour derived from the name. Pictures from the network
// come through the image cache (a test may set another loader with
// setImageLoader); until it answers, or when it fails, the initials show.
class AppAvatar : public QWidget {
    Q_OBJECT

public:
    explicit AppAvatar(int size = 40, QWidget* parent = nullptr);

    void setName(const QString& name);
    QString name() const
    {
        return name_;
    }
    // The letters drawn instead of the name's initials (empty: the name's).
    void setInitials(const QString& initials);
    // The letters shown when there is no picture.
    QString shownInitials() const
    {
        return initials_.isEmpty() ? initialsFor(name_) : initials_;
    }
    // The initials' type size in pixels (0: in proportion to the disc). A
    // screen gives the size of its other text here, so the initials share
    // its face rather than open one of their own.
    void setInitialsPixelSize(int pixels);
    // Fills the disc with this gradient (top left to bottom right) instead of
    // the name's colour; empty puts the name's colour back.
    void setGradient(const QList<QColor>& stops);
    // A ring of `width` around the disc (none when invalid).
    void setRing(const QColor& color, qreal width);
    // A picture was asked for and has not answered yet: the initials show
    // on light grey meanwhile.
    bool isLoading() const
    {
        return loading_;
    }
    // "Ana María López" -> "AM", "josé" -> "J", "" -> "?".
    static QString initialsFor(const QString& name);
    // The stable background colour for a name.
    static QColor colorFor(const QString& name);

    void setImage(const QPixmap& image);
    void clearImage();
    bool hasImage() const
    {
        return !image_.isNull();
    }
    // Asks the registered loader for `url`; an empty URL clears the image.
    void setImageUrl(const QUrl& url);
    QUrl imageUrl() const
    {
        return url_;
    }

    // Fetches `url` and calls `done` with the picture (null on failure).
    // `avatar` is the asker; the answer is dropped if it is gone or asked for
    // another URL meanwhile.
    using ImageLoader =
        std::function<void(AppAvatar* avatar, const QUrl& url, std::function<void(const QPixmap&)> done)>;
    // An empty loader puts the image cache back.
    static void setImageLoader(ImageLoader loader);

    // Without a picture, `icon` in `ink` on `fill` instead of the initials
    // (a role rather than a person); none puts the initials back.
    void setFallbackIcon(std::optional<AppIcon> icon, const QColor& fill = {}, const QColor& ink = Qt::white);

    void setDiameter(int size);

    // The portrait as a picture of `size` pixels a side: `photo` cropped to
    // a circle, else the initials of `name` on its colour (for lists that
    // take icons).
    static QPixmap portrait(const QString& name, const QPixmap& photo, int size, qreal devicePixelRatio = 1.0);
    QSize sizeHint() const override
    {
        return {size_, size_};
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    QString initials_;
    QList<QColor> gradient_;
    QColor ring_;
    qreal ringWidth_ = 0;
    bool loading_ = false;
    QPixmap image_;
    QUrl url_;
    int size_;
    int initialsPixels_ = 0;
    std::optional<AppIcon> icon_;
    QColor iconFill_;
    QColor iconInk_;
};
