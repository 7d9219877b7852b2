// The benchmarks link App's code in; the modules it loads on demand (the
// server connection, SMTP, charts ...) are where the build put them, beside
// the shared App.
#include <QByteArray>
#include <QtGlobal>

namespace {

const bool kModuleDirKnown = [] {
    if (qEnvironmentVariableIsEmpty("KALVENTO_MODULE_DIR"))
        qputenv("KALVENTO_MODULE_DIR", KV_MODULE_DIR);
    return true;
}();

}  // namespace
