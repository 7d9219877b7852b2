/*
 * Routes one logging category's messages into the live capture object through a process-wide Qt
 * message handler, and surrounds a test with a fresh database and a fake account service. The
 * document helpers wait for the store's coroutines through testsupport::run, so test bodies read
 * as plain sequential code.
 */
#include "access_fixture.h"

#include "logging/log_channels.h"

namespace accesstest {

namespace {
// The handler is a bare function and carries no object, so it finds the capture here; a second
// capture made meanwhile takes the place over.
TraceCapture* g_capture = nullptr;

void captureHandler(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    // The category may be null, and its text is compared, not its pointer. Other categories are
    // dropped, not passed on to the previous handler.
    if (g_capture && context.category && QByteArray(context.category) == "FirestoreTrace")
        g_capture->lines.append(message);
}
}  // namespace

TraceCapture::TraceCapture()
{
    g_capture = this;
    // Captured whatever the logging rules of the run say.
    QLoggingCategory& category = const_cast<QLoggingCategory&>(lcFirestoreTrace());
    category.setEnabled(QtInfoMsg, true);
    category.setEnabled(QtWarningMsg, true);
    previous_ = qInstallMessageHandler(captureHandler);
}

TraceCapture::~TraceCapture()
{
    qInstallMessageHandler(previous_);
    g_capture = nullptr;
}

void AccessTest::SetUp()
{
    AuthProvider::resetForTesting();
    db_ = cloud::Database::create(backend_);
    scopedDb_ = std::make_unique<platform::ScopedService<cloud::Database>>(db_);
    scopedAccounts_ = std::make_unique<platform::ScopedService<platform::AccountService>>(accounts_);
}

void AccessTest::TearDown()
{
    // Undone in the reverse order of SetUp.
    scopedAccounts_.reset();
    scopedDb_.reset();
    AuthProvider::resetForTesting();
}

void AccessTest::signIn(const QString& uid, const QString& email, bool verified)
{
    platform::AccountUser u;
    u.uid = uid;
    u.email = email;
    u.emailVerified = verified;
    accounts_->user = u;
}

void AccessTest::put(const QString& path, const QVariantMap& data)
{
    testsupport::run(db_->doc(path).set(data));
}

QVariantMap AccessTest::read(const QString& path)
{
    return testsupport::run(db_->doc(path).get()).data();
}

bool AccessTest::exists(const QString& path)
{
    return testsupport::run(db_->doc(path).get()).exists();
}

QStringList texts(const QVariant& list)
{
    QStringList out;
    for (const QVariant& v : list.toList())
        out.append(v.toString());
    return out;
}

}  // namespace accesstest
