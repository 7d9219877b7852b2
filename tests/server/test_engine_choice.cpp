#include "server_fixture.h"

#include "platform/registry/plugin_registry.h"
#include "platform/store/sqlite_document_store.h"

#include <QDir>
#include <QFile>

using namespace cloud;

namespace {

// The data folder of a device for one case: KALVENTO_DATA_DIR points at it
// while the case runs, and the store's services are removed afterwards.
class DeviceFolder {
public:
    DeviceFolder() : previous_(qgetenv("KALVENTO_DATA_DIR"))
    {
        qputenv("KALVENTO_DATA_DIR", dir_.path().toUtf8());
    }
    ~DeviceFolder()
    {
        platform::ServiceLocator::remove<Database>();
        platform::ServiceLocator::remove<DocumentBackend>();
        platform::ServiceLocator::remove<RemoteDocumentStore>();
        if (previous_.isEmpty())
            qunsetenv("KALVENTO_DATA_DIR");
        else
            qputenv("KALVENTO_DATA_DIR", previous_);
    }
    QString file(const QString& name) const
    {
        return dir_.filePath(name);
    }
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
};

// The store the program registers at start for this data folder.
void registerStore()
{
    platform::PluginRegistrar registrar(QStringLiteral("SqliteDocumentStore"),
                                        platform::PluginKind::CloudDocumentDatabase);
    platform::registerSqliteDocumentStore(registrar);
    ASSERT_TRUE(registrar.providedService());
}

}  // namespace

// Without server.ini the device keeps its data in its own file; with one,
// on the server it names, trusting only the authority it names.
TEST_F(ServerTest, TheDataFoldersServerIniChoosesWhereTheDataLives)
{
    {
        SCOPED_TRACE("no server.ini");
        DeviceFolder device;
        registerStore();
        EXPECT_EQ(platform::ServiceLocator::find<RemoteDocumentStore>(), nullptr);
        run(Database::instance().initialize());
        run(Database::instance().doc(QStringLiteral("c/a")).set({{QStringLiteral("n"), i64(1)}}));
        EXPECT_TRUE(QFile::exists(device.file(QStringLiteral("kalvento.db"))));
        EXPECT_EQ(cluster().sql(QStringLiteral("SELECT count(*) FROM kv_documents")), QStringLiteral("0"));
    }
    {
        SCOPED_TRACE("server.ini of the test server");
        DeviceFolder device;
        device.write(QStringLiteral("authority.pem"), shared().credentials().caPem);
        device.write(QStringLiteral("server.ini"),
                     "[server]\naddress=" + shared().url().toString().toUtf8() + "\nca=authority.pem\n");
        registerStore();
        auto* remote = platform::ServiceLocator::find<RemoteDocumentStore>();
        ASSERT_NE(remote, nullptr);
        run(Database::instance().initialize());
        // This device has no access key in its keychain: the server refuses
        // it, so reads say the data cannot be reached and writes wait on the
        // device, never in a file of its own.
        EXPECT_EQ(errorCode([] { run(Database::instance().doc(QStringLiteral("c/a")).get()); }),
                  QStringLiteral("unavailable"));
        run(Database::instance().doc(QStringLiteral("c/a")).set({{QStringLiteral("n"), i64(1)}}));
        EXPECT_TRUE(remote->hasPendingWrites());
        EXPECT_TRUE(QFile::exists(device.file(QStringLiteral("server-pending.cbor"))));
        EXPECT_FALSE(QFile::exists(device.file(QStringLiteral("kalvento.db"))));
        EXPECT_EQ(cluster().sql(QStringLiteral("SELECT count(*) FROM kv_documents")), QStringLiteral("0"));
    }

    // A server.ini that cannot be used is said at start; the device never
    // falls back to a file of its own, which would split the company's data.
    const QByteArray address = "address=" + shared().url().toString().toUtf8() + "\n";
    const struct {
        const char* name;
        QByteArray ini;
        QByteArray authority;
    } wrong[] = {
        {"no address", "[server]\nca=ca.pem\n", shared().credentials().caPem},
        {"an address that is not wss", "[server]\naddress=https://127.0.0.1:1\nca=ca.pem\n",
         shared().credentials().caPem},
        {"an address without a host", "[server]\naddress=wss://:8443\nca=ca.pem\n", shared().credentials().caPem},
        {"no authority named", "[server]\n" + address, shared().credentials().caPem},
        {"an authority file that is not there", "[server]\n" + address + "ca=missing.pem\n",
         shared().credentials().caPem},
        {"an authority that is not a certificate", "[server]\n" + address + "ca=ca.pem\n", "not a certificate\n"},
    };
    for (const auto& c : wrong) {
        SCOPED_TRACE(c.name);
        DeviceFolder device;
        device.write(QStringLiteral("ca.pem"), c.authority);
        device.write(QStringLiteral("server.ini"), c.ini);
        registerStore();
        EXPECT_EQ(errorCode([] { run(Database::instance().initialize()); }), QStringLiteral("failed-precondition"));
        EXPECT_EQ(errorCode([] {
                      run(Database::instance().doc(QStringLiteral("c/a")).set({{QStringLiteral("n"), i64(1)}}));
                  }),
                  QStringLiteral("failed-precondition"));
        EXPECT_FALSE(QFile::exists(device.file(QStringLiteral("kalvento.db"))));
    }
}
