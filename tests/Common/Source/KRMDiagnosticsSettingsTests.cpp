/*
 * Checks how diagnostics settings move from the user defaults into process-wide values. A server
 * type is loaded with a fallback, which is used and written back when its key is absent. Logging
 * categories are read again on each update and feed a bit mask, the base library's threshold and a
 * switch for the fetch log. These values outlive a test, so the order of load, update and read
 * matters.
 */
#include "Common/Source/KRMDiagnosticsSettings.h"

#include <gtest/gtest.h>

#include <optional>

#include "Common/Source/KRCLoggingCategories.h"
#include "Platform/Foundation/UserDefaults.h"
#include "libdrellmobile/base/logging.h"
#include "tests/Support/TemporaryHome.h"

namespace {

TEST(KRMDiagnosticsSettingsTest, ServerTypesTakeTheDefaultsAndTheKeysExistAfterwards) {
  rellix::test::TemporaryHome home;
  KRMLoadDorvanChatServerType(2);
  KRMLoadDorvanTavloServerType(3);
  KRMLoadDorvanKVexoServerType(2);
  KRMLoadXmppServerType(1);
  EXPECT_EQ(KRMDorvanChatServerType(), 2);
  EXPECT_EQ(KRMDorvanTavloServerType(), 3);
  EXPECT_EQ(KRMDorvanKVexoServerType(), 2);
  EXPECT_EQ(KRMXmppServerType(), 1);
  // As a later launch sees them: read back from the file.
  plat::UserDefaults::resetStandardUserDefaults();
  // Fetched after the reset, so the values below come from storage and not from the object that
  // the loads wrote to.
  auto defaults = plat::UserDefaults::standardUserDefaults();
  EXPECT_EQ(defaults->objectForKey("DIAGNOSTICS_DORVAN_CHAT_SERVER_TYPE"), plat::Value(2));
  EXPECT_EQ(defaults->objectForKey("DIAGNOSTICS_DORVAN_TAVLO_SERVER_TYPE"), plat::Value(3));
  EXPECT_EQ(defaults->objectForKey("DIAGNOSTICS_DORVAN_KVEXO_SERVER_TYPE"), plat::Value(2));
  EXPECT_EQ(defaults->objectForKey("DIAGNOSTICS_XMPP_SERVER_TYPE"), plat::Value(1));
}

TEST(KRMDiagnosticsSettingsTest, AStoredValueOverridesTheDefaultEvenWhenZero) {
  rellix::test::TemporaryHome home;
  auto defaults = plat::UserDefaults::standardUserDefaults();
  // Zero is also what a missing integer commonly reads as, so the load has to ask whether the key
  // exists and not whether its value is nonzero.
  defaults->setInteger_forKey(0, "DIAGNOSTICS_XMPP_SERVER_TYPE");
  defaults->setInteger_forKey(7, "DIAGNOSTICS_DORVAN_CHAT_SERVER_TYPE");
  KRMLoadXmppServerType(1);
  KRMLoadDorvanChatServerType(2);
  EXPECT_EQ(KRMXmppServerType(), 0);
  EXPECT_EQ(KRMDorvanChatServerType(), 7);
}

TEST(KRMDiagnosticsSettingsTest, Category9SetsTheBaseLibrarysDebugThreshold) {
  rellix::test::TemporaryHome home;
  auto defaults = plat::UserDefaults::standardUserDefaults();
  // With no value stored the threshold is 3. Turning the category on gives 2, and storing false
  // brings back 3, so each update sets the threshold in both directions.
  KRMUpdateDiagnosticsLoggingFromDefaults(defaults);
  EXPECT_EQ(drell_base::LogMessage::GetLogToDebug(), 3);
  defaults->setBool_forKey(true, "LoggingCategory(9)");
  KRMUpdateDiagnosticsLoggingFromDefaults(defaults);
  EXPECT_EQ(drell_base::LogMessage::GetLogToDebug(), 2);
  defaults->setBool_forKey(false, "LoggingCategory(9)");
  KRMUpdateDiagnosticsLoggingFromDefaults(defaults);
  EXPECT_EQ(drell_base::LogMessage::GetLogToDebug(), 3);
}

TEST(KRMDiagnosticsSettingsTest, Category11SwitchesTheFetchLogAndCategories5To13AreRecorded) {
  rellix::test::TemporaryHome home;
  auto defaults = plat::UserDefaults::standardUserDefaults();
  // Starts empty, so a later true or false proves that the switch was really called.
  std::optional<bool> fetchLog;
  KRMSetHTTPFetchLoggingSwitch([&](bool on) { fetchLog = on; });
  // 4 and 14 lie just outside the recorded range. They are stored as on but must be missing from
  // the mask, which ends as 32 + 2048 + 8192 = 10272.
  for (uint32_t category : {4u, 5u, 11u, 13u, 14u}) defaults->setBool_forKey(true, KRCLoggingCategoryDefaultsKey(category));
  KRMUpdateDiagnosticsLoggingFromDefaults(defaults);
  EXPECT_EQ(fetchLog, true);
  EXPECT_EQ(KRCLoggingCategoryMask(), (1u << 5) | (1u << 11) | (1u << 13));

  // A removed key counts as off, and the switch hears about it on the next update.
  defaults->removeObjectForKey(KRCLoggingCategoryDefaultsKey(11));
  KRMUpdateDiagnosticsLoggingFromDefaults(defaults);
  EXPECT_EQ(fetchLog, false);

  // A switch installed after the update hears the value at once.
  std::optional<bool> late;
  KRMSetHTTPFetchLoggingSwitch([&](bool on) { late = on; });
  EXPECT_EQ(late, false);
  // The installed closure refers to a local variable, so it must be taken out before the test
  // returns.
  KRMSetHTTPFetchLoggingSwitch(nullptr);
}

}  // namespace
