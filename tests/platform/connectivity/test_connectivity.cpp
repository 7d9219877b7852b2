#include "platform/connectivity/fake_connectivity.h"
#include "platform/connectivity/module/network_information_connectivity.h"

#include "support/async_test.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using platform::ConnectionKind;
using platform::Connectivity;

namespace {

TEST(Connectivity, AnyKindButNoneIsARealConnection)
{
    EXPECT_FALSE(Connectivity::hasRealConnection({}));
    EXPECT_FALSE(Connectivity::hasRealConnection({ConnectionKind::none}));
    for (ConnectionKind kind : {ConnectionKind::wifi, ConnectionKind::ethernet, ConnectionKind::mobile,
                                ConnectionKind::vpn, ConnectionKind::bluetooth, ConnectionKind::other}) {
        EXPECT_TRUE(Connectivity::hasRealConnection({kind}));
        EXPECT_TRUE(Connectivity::hasRealConnection({ConnectionKind::none, kind}));
    }
}

TEST(Connectivity, NetworkInformationAlwaysAnswersSomething)
{
    platform::NetworkInformationConnectivity connectivity;
    const auto kinds = testsupport::run(connectivity.checkConnectivity());
    ASSERT_FALSE(kinds.isEmpty());
    if (!connectivity.hasBackend()) {  // no way to know: try rather than refuse
        EXPECT_EQ(kinds, QList<ConnectionKind>({ConnectionKind::other}));
    }
}

TEST(Connectivity, FakeAnnouncesEachChange)
{
    platform::FakeConnectivity connectivity({ConnectionKind::none});
    QSignalSpy spy(&connectivity, &Connectivity::connectivityChanged);
    connectivity.setOnline(true);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<QList<ConnectionKind>>(), QList<ConnectionKind>({ConnectionKind::wifi}));
    // Asked again, the same answer (a coroutine result must not drain the fake).
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(Connectivity::hasRealConnection(testsupport::run(connectivity.checkConnectivity())));
}

}  // namespace
