/*
 * Checks the client's platform text against the same QSysInfo values joined by spaces.
 */
#include "common/RestApiClient.h"

#include <QString>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <algorithm>

TEST(RestApiClientTest, ThePlatformDescriptionIsProductTypeVersionAndArchitecture)
{
    const std::string expected = (QSysInfo::productType() + " " + QSysInfo::productVersion() + " " +
                                  QSysInfo::currentCpuArchitecture())
                                     .toStdString();
    EXPECT_EQ(RestApiClient::getUserAgent(), expected);
    // Two spaces also mean that none of the three parts contains one.
    EXPECT_EQ(std::count(expected.begin(), expected.end(), ' '), 2);
}
