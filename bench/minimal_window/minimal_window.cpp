// The reference for start-up: the least a Qt Widgets program does to show a
// window of the same size with some text, quitting after its first paint
// when given --quit-after-first-frame, as Kalvento does.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

namespace {

class QuitAfterPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1080, 820);
    auto* label = new QLabel(QStringLiteral("Kalvento"));
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    if (QCoreApplication::arguments().contains(QStringLiteral("--quit-after-first-frame")))
        label->installEventFilter(new QuitAfterPaint(&app));
    window.show();
    return app.exec();
}
