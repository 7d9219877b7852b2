#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <stdexcept>

class QLibrary;

namespace platform {

// A part of the program that is its own shared module and could not be
// loaded (missing, damaged, or from another build). The message is the
// sentence shown to the user; detail() says which file and why.
class ModuleUnavailable : public std::runtime_error {
public:
    ModuleUnavailable(const QString& message, QString detail)
        : std::runtime_error(message.toStdString()), detail_(std::move(detail))
    {}
    const QString& detail() const
    {
        return detail_;
    }

private:
    QString detail_;
};

// A shared module loaded on its first use, so that the libraries only it
// needs (SMTP, RSA, charts, PDF pages, camera) cost nothing at start.
// The module is looked for beside the library holding this code, then
// beside the program; KALVENTO_MODULE_DIR names another folder first.
// Safe to call from any thread. A module stays loaded once loaded.
class OnDemandModule {
public:
    // `baseName` without prefix or suffix ("kalvento_mail"); `purpose` is what
    // the user would miss, for the error ("el envío de correo").
    OnDemandModule(QString baseName, QString purpose);
    ~OnDemandModule();

    OnDemandModule(const OnDemandModule&) = delete;
    OnDemandModule& operator=(const OnDemandModule&) = delete;

    // The entry point `symbol`, loading the module first if needed. Raises
    // ModuleUnavailable when the module or the symbol cannot be found.
    template <class Function> Function entry(const char* symbol)
    {
        return reinterpret_cast<Function>(resolve(symbol));
    }

    bool isLoaded() const;

    // A program that links a module's code in (the server, which has no
    // start-up to keep light) hands its entry here; it is then used instead
    // of loading the module's file.
    static void provideLinkedIn(const QString& baseName, const char* symbol, void (*function)());

    // Where modules are looked for, in order.
    static QStringList searchFolders();

private:
    using Entry = void (*)();
    Entry resolve(const char* symbol);

    QString baseName_;
    QString purpose_;
    mutable std::mutex mutex_;
    std::unique_ptr<QLibrary> library_;
};

}  // namespace platform
